/*
 * Paints a read-only path itself, cut at the start, only while it is unfocused and too wide;
 * otherwise QLineEdit paints it, with its cursor and selection.
 */
#include "pages/path_field.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>

namespace ostrel {

PathField::PathField(QWidget* parent) : QLineEdit(parent) {
    setObjectName(QStringLiteral("pathField"));
    setReadOnly(true);
    setFrame(false);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMinimumWidth(40);
}

bool PathField::isElided() const {
    // The 4 is the 2 pixels paintEvent takes off each side, so the test and the drawn text use the
    // same width.
    return fontMetrics().horizontalAdvance(text()) > contentsRect().width() - 4;
}

void PathField::paintEvent(QPaintEvent* event) {
    if (hasFocus() || !isElided()) {
        QLineEdit::paintEvent(event);
        return;
    }
    QPainter painter(this);
    const QRect area = contentsRect().adjusted(2, 0, -2, 0);
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::Text));
    painter.drawText(area, int(Qt::AlignVCenter | (alignment() & Qt::AlignHorizontal_Mask)),
                     fontMetrics().elidedText(text(), Qt::ElideLeft, area.width()));
}

} // namespace ostrel
