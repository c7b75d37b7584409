/*
 * Draws a round 28 by 28 button that shows either a refresh icon or a turning arc. setLoading
 * switches between the two and starts or stops a timer, whose ticks advance the angle that
 * paintEvent uses as the start of the arc. Loading changes only the picture; whether the button is
 * enabled is left to its owner.
 */
#include "components/group_reload_button.h"

#include "components/icons.h"
#include "components/screen_style.h"

#include <QPainter>
#include <QTimerEvent>

namespace ostrel {

GroupReloadButton::GroupReloadButton(QWidget* parent) : QAbstractButton(parent) {
    setObjectName(QStringLiteral("groupReloadButton"));
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(28, 28);
}

void GroupReloadButton::setLoading(bool loading) {
    // A second setLoading(true) would otherwise start another timer and lose the id of the first,
    // which could then not be stopped.
    if (loading == m_loading) {
        return;
    }
    m_loading = loading;
    if (m_loading) {
        m_timer = startTimer(40);
    } else if (m_timer) {
        killTimer(m_timer);
        m_timer = 0;
    }
    update();
}

void GroupReloadButton::timerEvent(QTimerEvent* event) {
    if (event->timerId() == m_timer) {
        // Twelve steps of 30 degrees at 40 ms make a turn in about 480 ms. The angle advances
        // while hidden too; only the repaint is skipped.
        m_angle = (m_angle + 30) % 360;
        if (isVisible()) {
            update();
        }
    }
}

void GroupReloadButton::paintEvent(QPaintEvent*) {
    const ScreenColors colors = ScreenColors::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    if (isEnabled() && (underMouse() || isDown())) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(colors.tint);
        painter.drawEllipse(box);
    }
    if (hasFocus()) {
        painter.setPen(QPen(colors.accent, 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(box.adjusted(0.75, 0.75, -0.75, -0.75));
    }
    const QRectF icon(width() / 2.0 - 8, height() / 2.0 - 8, 16, 16);
    if (m_loading) {
        QPen pen(colors.accent, 2);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // drawArc counts counter-clockwise in sixteenths of a degree, so the negated angle turns
        // the three-quarter arc clockwise.
        painter.drawArc(icon.adjusted(1.5, 1.5, -1.5, -1.5), -m_angle * 16, 270 * 16);
        return;
    }
    paintIcon(painter, icon, IconName::Refresh, isEnabled() ? colors.muted : colors.disabled);
}

} // namespace ostrel
