/*
 * Draws the shared logo image scaled into a fixed 30 x 30 square and gives the widget an
 * accessible name and the graphic role; when brandLogo() is a null image, nothing is painted.
 */
#include "components/brand_mark.h"

#include "components/accessibility.h"
#include "components/brand_logo.h"

#include <QPainter>

namespace ostrel {

BrandMark::BrandMark(QWidget* parent) : QWidget(parent) {
    setFixedSize(30, 30);
    setObjectName(QStringLiteral("brandMark"));
    setAccessibleName(QStringLiteral("오스트렐"));
    setAccessibleRole(this, QAccessible::Graphic);
}

void BrandMark::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.drawImage(QRectF(rect()), brandLogo());
}

} // namespace ostrel
