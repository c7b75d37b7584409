/*
 * Paints a rounded bar whose filled part follows a fraction set from outside; a changed fraction
 * is announced for accessibility and repainted.
 */
#include "pages/usage_bar.h"

#include "components/accessibility.h"
#include "components/screen_style.h"

#include <QPainter>

namespace ostrel {

UsageBar::UsageBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("accountUsageBar"));
    setFixedHeight(8);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void UsageBar::setFraction(double fraction) {
    // Setting the same value again neither announces nor repaints.
    if (fraction != m_fraction) {
        m_fraction = fraction;
        announceShareChange(this, fraction);
        update();
    }
}

void UsageBar::paintEvent(QPaintEvent*) {
    const ScreenColors colors = ScreenColors::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QRectF track(rect());
    const qreal radius = track.height() / 2;
    painter.setBrush(colors.tint.darker(104));
    painter.drawRoundedRect(track, radius, radius);
    if (m_fraction > 0) {
        QRectF fill = track;
        // The fill is never narrower than the bar is high, so its ends stay round: on a 200 by 8
        // track, 0.01 would give 2 and is raised to 8.
        fill.setWidth(qMax(track.height(), track.width() * m_fraction));
        painter.setBrush(colors.accent);
        painter.drawRoundedRect(fill, radius, radius);
    }
}

} // namespace ostrel
