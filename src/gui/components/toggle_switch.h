#pragma once

#include <QCheckBox>

namespace ostrel {

// An on/off switch: a check box drawn as a track with a sliding knob before its text. It is a
// check box to assistive technology (role, checkable and checked states, the text as its name)
// and to the keyboard (Tab reaches it, Space turns it), so it needs nothing of its own there.
class ToggleSwitch : public QCheckBox {
    Q_OBJECT

public:
    explicit ToggleSwitch(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
};

} // namespace ostrel
