#pragma once

#include <QWidget>

class QLabel;

namespace ostrel {

// A label in a grey bold column 88 wide, then the value as selectable text filling the rest of
// the line; both start at the top.
class InfoRow : public QWidget {
    Q_OBJECT

public:
    explicit InfoRow(QWidget* parent = nullptr);

    void setLabel(const QString& label);
    void setValue(const QString& value);
    QLabel* labelWidget() const { return m_label; }
    QLabel* valueWidget() const { return m_value; }

private:
    QLabel* m_label;
    QLabel* m_value;
};

} // namespace ostrel
