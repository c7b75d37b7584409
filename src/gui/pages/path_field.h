#pragma once

#include <QLineEdit>

namespace ostrel {

// A selectable one-line path. While it does not have the focus and the path is too long, the
// start is cut with an ellipsis so that the folder's own name stays visible; with the focus it
// scrolls and selects like any read-only field.
class PathField : public QLineEdit {
    Q_OBJECT

public:
    explicit PathField(QWidget* parent = nullptr);
    bool isElided() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace ostrel
