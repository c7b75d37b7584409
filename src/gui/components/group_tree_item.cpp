/*
 * Paints one row of the tree by hand and turns its input into signals. Enter and Return become
 * clicks, while arrow keys, Home and End are only reported, since a row does not know its
 * neighbours. Selection, hover, press and focus each change what paintEvent draws. The size hints
 * add up the same widths that paintEvent steps through from left to right, so a change to one has
 * to be made in the other.
 */
#include "components/group_tree_item.h"

#include "components/icons.h"
#include "components/screen_style.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QPainter>

namespace ostrel {

namespace {
constexpr int kItemHeight = 32;
constexpr int kMarkerSize = 16;
constexpr int kFolderSize = 18;
constexpr int kIconGap = 4;
constexpr int kTextGap = 8;
} // namespace

GroupTreeItem::GroupTreeItem(const SyncGroup& group, int depth, bool hasChildren, QWidget* parent)
    : QAbstractButton(parent), m_group(group), m_depth(depth), m_hasChildren(hasChildren) {
    setObjectName(QStringLiteral("groupTreeItem"));
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setText(group.name);
    setAccessibleName(group.name);
    setToolTip(group.name);
    setTextStyle(this, 13, QFont::Normal);
}

void GroupTreeItem::setSelected(bool selected) {
    if (selected == m_selected) {
        return;
    }
    m_selected = selected;
    // The bold font does not change the preferred width, because sizeHint measures the name in
    // bold in either state.
    setTextStyle(this, 13, selected ? QFont::Bold : QFont::Normal);
    QAccessible::State changed;
    // Marks which state changed, not its new value; assistive tools then query the item, so
    // m_selected is set before the event is sent.
    changed.selected = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
    update();
}

void GroupTreeItem::keyPressEvent(QKeyEvent* event) {
    // Keys on the numeric pad carry KeypadModifier, so that one is let through. Combinations with
    // Shift, Ctrl and the like go to the base class and do not move the focus.
    if (event->modifiers() & ~Qt::KeypadModifier) {
        QAbstractButton::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        event->accept();
        click();
        return;
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Home:
    case Qt::Key_End:
        // The base class is not called here, as QAbstractButton has its own focus handling for the
        // arrow keys.
        event->accept();
        emit moveRequested(event->key());
        return;
    default:
        QAbstractButton::keyPressEvent(event);
    }
}

int GroupTreeItem::contentIndent() const {
    // At depth 2 this gives 6 + 2 * 14 = 34.
    return kPadding + m_depth * kIndentPerLevel;
}

QSize GroupTreeItem::sizeHint() const {
    QFont bold = font();
    bold.setBold(true);
    // Measured in bold, the wider style, so that selecting a row does not make the layout shift.
    const int textWidth = QFontMetrics(bold).horizontalAdvance(text());
    return {contentIndent() + kMarkerSize + kIconGap + kFolderSize + kTextGap + textWidth +
                kPadding,
            kItemHeight};
}

QSize GroupTreeItem::minimumSizeHint() const {
    // Leaves 24 pixels for the name, which is then cut. At depth 0 the width is 6 + 16 + 4 + 18 +
    // 8 + 24 = 76.
    return {contentIndent() + kMarkerSize + kIconGap + kFolderSize + kTextGap + 24, kItemHeight};
}

void GroupTreeItem::paintEvent(QPaintEvent*) {
    const ScreenColors colors = ScreenColors::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 1.5, -0.5, -1.5);
    // Selection wins over hover and press, so a selected row keeps its full tint under the
    // pointer.
    if (m_selected) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(colors.tint);
        painter.drawRoundedRect(box, 8, 8);
    } else if (m_hovered || isDown()) {
        QColor hover = colors.tint;
        hover.setAlphaF(0.6f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(hover);
        painter.drawRoundedRect(box, 8, 8);
    }
    // Drawn over either background, so the focus stays visible on selected and unselected rows
    // alike.
    if (hasFocus()) {
        painter.setPen(QPen(colors.accent, 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box.adjusted(0.75, 0.75, -0.75, -0.75), 8, 8);
    }

    const QColor iconColor = m_selected ? colors.accent : colors.muted;
    const qreal middle = height() / 2.0;
    qreal x = contentIndent();
    paintIcon(painter, QRectF(x, middle - kMarkerSize / 2.0, kMarkerSize, kMarkerSize),
              m_hasChildren ? IconName::ChevronDown : IconName::SubItemArrow, iconColor);
    x += kMarkerSize + kIconGap;
    paintIcon(painter, QRectF(x, middle - kFolderSize / 2.0, kFolderSize, kFolderSize),
              m_selected ? IconName::FolderFilled : IconName::Folder, iconColor);
    x += kFolderSize + kTextGap;

    // In a row narrower than its icons the difference would be negative; the text rectangle then
    // gets width 0.
    const QRect textRect(int(x), 0, qMax(0, width() - int(x) - kPadding), height());
    painter.setFont(font());
    painter.setPen(m_selected ? colors.text : colors.muted);
    // Cut with the current font, which is bold when selected, so the same width may show fewer
    // letters of a selected name.
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, textRect.width());
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

void GroupTreeItem::enterEvent(QEnterEvent* event) {
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void GroupTreeItem::leaveEvent(QEvent* event) {
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

} // namespace ostrel
