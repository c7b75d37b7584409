/*
 * Shows a single icon at a fixed square size by handing its name and colour to paintIcon. The
 * setters repaint only on a real change.
 */
#include "components/icon_view.h"

#include "components/screen_style.h"

#include <QPainter>

namespace ostrel {

IconView::IconView(IconName name, int size, QWidget* parent)
    : QWidget(parent), m_name(name), m_size(size) {
    setFixedSize(size, size);
    // Mouse events pass through to the widget beneath, so the icon does not block clicks on its
    // parent.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void IconView::setIcon(IconName name) {
    if (name != m_name) {
        m_name = name;
        update();
    }
}

void IconView::setColor(const QColor& color) {
    if (color != m_color) {
        m_color = color;
        update();
    }
}

void IconView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Looked up at each paint instead of stored, so the default colour is not frozen at
    // construction.
    const QColor color = m_color.isValid() ? m_color : ScreenColors::of(this).accent;
    paintIcon(painter, QRectF(rect()), m_name, color);
}

} // namespace ostrel
