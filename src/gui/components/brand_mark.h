#pragma once

#include <QWidget>

namespace ostrel {

// The product logo, 30 x 30.
class BrandMark : public QWidget {
    Q_OBJECT

public:
    explicit BrandMark(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {30, 30}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace ostrel
