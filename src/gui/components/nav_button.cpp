/*
 * Draws a navigation entry by hand, with the icon size, start padding and gap shared by the size
 * hints and the painting. The owner passes in the label and the selection, which are read back at
 * the next paint; a press does not change the selection here. Until setLabel is called the button
 * shows its key.
 */
#include "components/nav_button.h"

#include "components/screen_style.h"

#include <QAccessible>
#include <QPainter>

namespace ostrel {

namespace {
constexpr int kNavHeight = 40;
constexpr int kNavIcon = 20;
constexpr int kNavPaddingStart = 12;
constexpr int kNavGap = 10;
constexpr int kNavPaddingEnd = 14;
} // namespace

NavButton::NavButton(const NavItem& item, bool compact, QWidget* parent)
    : QAbstractButton(parent), m_item(item), m_compact(compact) {
    setObjectName(QStringLiteral("navButton_") + item.key);
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(compact ? QSizePolicy::Fixed : QSizePolicy::Preferred, QSizePolicy::Fixed);
    setTextStyle(this, 14, QFont::Bold);
    setText(item.key);
}

void NavButton::setSelected(bool selected) {
    if (selected != m_selected) {
        m_selected = selected;
        QAccessible::State changed;
        // The flag says which state changed, not its new value, so it is true on deselection too.
        changed.selected = true;
        QAccessibleStateChangeEvent event(this, changed);
        QAccessible::updateAccessibility(&event);
        update();
    }
}

void NavButton::setLabel(const QString& label) {
    setText(label);
    setAccessibleName(label);
    updateGeometry();
}

QSize NavButton::sizeHint() const {
    // A label 60 wide gives 12 + 20 + 10 + 60 + 14 = 116.
    return {kNavPaddingStart + kNavIcon + kNavGap + fontMetrics().horizontalAdvance(text()) +
                kNavPaddingEnd,
            kNavHeight};
}

QSize NavButton::minimumSizeHint() const {
    // A button that is not compact may shrink to 12 + 20 + 10 + 24 = 66 and elide its label.
    return m_compact ? sizeHint() : QSize(kNavPaddingStart + kNavIcon + kNavGap + 24, kNavHeight);
}

void NavButton::paintEvent(QPaintEvent*) {
    const ScreenColors colors = ScreenColors::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (m_selected) {
        painter.setPen(QPen(colors.border, 1));
        painter.setBrush(colors.surface);
        painter.drawRoundedRect(box, 10, 10);
    } else if (underMouse() || isDown()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(colors.tint);
        painter.drawRoundedRect(box, 10, 10);
    }
    if (hasFocus()) {
        painter.setPen(QPen(colors.accent, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), 9, 9);
    }
    const qreal middle = height() / 2.0;
    paintIcon(painter, QRectF(kNavPaddingStart, middle - kNavIcon / 2.0, kNavIcon, kNavIcon),
              m_item.icon, m_selected ? colors.accent : colors.muted);
    // The label starts at 42 and stops 8 before the edge: a button 116 wide leaves it 66. qMax
    // keeps the width from going negative on a button narrower than 50.
    const int textLeft = kNavPaddingStart + kNavIcon + kNavGap;
    const QRect textRect(textLeft, 0, qMax(0, width() - textLeft - 8), height());
    painter.setFont(font());
    painter.setPen(m_selected ? colors.text : colors.muted);
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     fontMetrics().elidedText(text(), Qt::ElideRight, textRect.width()));
}

} // namespace ostrel
