/*
 * Draws a check box as a sliding switch and leaves its state, toggling and signals to QCheckBox.
 * sizeHint and paintEvent share the track constants, so a change to the geometry must suit both.
 */
#include "components/toggle_switch.h"

#include "components/screen_style.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionFocusRect>

namespace ostrel {

namespace {
constexpr int kTrackWidth = 36;
constexpr int kTrackHeight = 20;
constexpr int kKnobMargin = 3;
constexpr int kTextGap = 10;
} // namespace

ToggleSwitch::ToggleSwitch(QWidget* parent) : QCheckBox(parent) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

QSize ToggleSwitch::sizeHint() const {
    const QFontMetrics metrics = fontMetrics();
    const int textWidth = metrics.horizontalAdvance(text());
    // A text 50 wide and 16 high gives 36 + 10 + 50 + 4 = 100 by 20 + 6 = 26.
    return {kTrackWidth + kTextGap + textWidth + 4, qMax(kTrackHeight, metrics.height()) + 6};
}

QSize ToggleSwitch::minimumSizeHint() const {
    // Keeps layouts from squeezing the switch until its text is cut.
    return sizeHint();
}

bool ToggleSwitch::hitButton(const QPoint& pos) const {
    // The whole row turns the switch, the text as well as the track.
    return rect().contains(pos);
}

// The base class paints nothing here, so track, knob, focus outline and text must all be drawn in
// this method.
void ToggleSwitch::paintEvent(QPaintEvent*) {
    const ScreenColors colors = ScreenColors::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    const QRectF track(1, (height() - kTrackHeight) / 2.0, kTrackWidth, kTrackHeight);
    const bool on = isChecked();
    QColor trackColor = on ? colors.accent : colors.border;
    // Disabled overrides the on/off colour; the knob's side still shows the state.
    if (!isEnabled())
        trackColor = colors.disabled;
    painter.setPen(Qt::NoPen);
    painter.setBrush(trackColor);
    painter.drawRoundedRect(track, kTrackHeight / 2.0, kTrackHeight / 2.0);

    const qreal knob = kTrackHeight - 2 * kKnobMargin;
    // The knob is 20 - 6 = 14 wide. The track runs from 1 to 37, so its left edge is at 4 when off
    // and 37 - 3 - 14 = 20 when on.
    const qreal knobX = on ? track.right() - kKnobMargin - knob : track.left() + kKnobMargin;
    painter.setBrush(colors.surface);
    painter.drawEllipse(QRectF(knobX, track.top() + kKnobMargin, knob, knob));

    if (hasFocus()) {
        QPen focusPen(colors.accent, 2);
        painter.setPen(focusPen);
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(track.adjusted(-2, -2, 2, 2), kTrackHeight / 2.0 + 2,
                                kTrackHeight / 2.0 + 2);
    }

    painter.setPen(isEnabled() ? colors.text : colors.disabled);
    // The text starts at 37 + 10 = 47; at the hinted width of 100 that leaves 53 for a text of 50.
    const QRect textRect(int(track.right()) + kTextGap, 0, width() - int(track.right()) - kTextGap,
                         height());
    painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text());
}

} // namespace ostrel
