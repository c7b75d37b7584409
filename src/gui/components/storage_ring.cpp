/*
 * Computes how full a storage quota is and paints that share as a ring. setFraction stores the
 * share and its text, announces the change and schedules a repaint; paintEvent draws from those
 * two fields and the current palette.
 */
#include "components/storage_ring.h"

#include "components/accessibility.h"
#include "components/screen_style.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace ostrel {

double storageFraction(qint64 usedBytes, qint64 quotaBytes) {
    if (quotaBytes <= 0) {
        return 0;
    }
    // Use above the quota counts as full: 150 of 100 gives 1.
    return std::clamp(double(usedBytes) / double(quotaBytes), 0.0, 1.0);
}

int storagePercent(qint64 usedBytes, qint64 quotaBytes) {
    return sharePercent(storageFraction(usedBytes, quotaBytes));
}

StorageRing::StorageRing(QWidget* parent) : QWidget(parent) {
    setFixedSize(54, 54);
    setTextStyle(this, 12, QFont::Bold);
}

void StorageRing::setFraction(double fraction, const QString& centerText) {
    // Repeating the same values neither announces nor repaints.
    if (fraction == m_fraction && centerText == m_text) {
        return;
    }
    m_fraction = fraction;
    m_text = centerText;
    announceShareChange(this, fraction);
    update();
}

void StorageRing::paintEvent(QPaintEvent*) {
    const ScreenColors colors = ScreenColors::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal thickness = 5;
    // The pen is centred on the outline, so half its width plus 1 pixel is kept free: 3.5 on each
    // side, a 47-pixel circle in the 54-pixel widget.
    const QRectF ring = QRectF(rect()).adjusted(thickness / 2 + 1, thickness / 2 + 1,
                                                -thickness / 2 - 1, -thickness / 2 - 1);
    QPen track(colors.tint.darker(108), thickness);
    painter.setPen(track);
    painter.drawEllipse(ring);
    // At 0 nothing is drawn, as round caps would leave a dot. Angles are in sixteenths of a degree
    // and negative runs clockwise: 0.25 spans -1440.
    if (m_fraction > 0) {
        QPen fill(colors.accent, thickness);
        fill.setCapStyle(m_fraction >= 1 ? Qt::FlatCap : Qt::RoundCap);
        painter.setPen(fill);
        // From twelve o'clock, clockwise.
        painter.drawArc(ring, 90 * 16, -int(std::lround(m_fraction * 360 * 16)));
    }
    painter.setPen(colors.text);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, m_text);
}

} // namespace ostrel
