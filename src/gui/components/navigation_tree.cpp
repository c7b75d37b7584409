/*
 * Turns the list of sync groups into nested rows and keeps selection, keyboard focus and the
 * placeholder in step with it. Data enters through GroupTree::setGroups, which rebuilds the
 * branches by way of buildGroupTree when the list differs and then applies selection, loading
 * state, tab stop and placeholder on each call. User actions travel the other way: an item emits,
 * its branch adds the group or the item, outer branches relay the signal, and GroupTree passes the
 * selection on or moves the focus. A click does not highlight its row; the highlight changes when
 * setGroups brings the new id. Focus moves and tab order both rely on items() returning rows in
 * their order on screen.
 */
#include "components/navigation_tree.h"
#include "components/icons.h"

#include "components/accessibility.h"
#include "components/ellipsis_label.h"
#include "components/screen_style.h"
#include "localization/app_strings.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTimerEvent>
#include <QVBoxLayout>

#include <functional>

namespace ostrel {

namespace {
constexpr int kItemHeight = 32;
constexpr int kItemPadding = 6;
constexpr int kMarkerSize = 16;
constexpr int kFolderSize = 18;
constexpr int kIconGap = 4;
constexpr int kTextGap = 8;
constexpr int kTreeIndent = 12;
} // namespace

// Works on list indices rather than on copies of the groups: ids are mapped to indices, indices
// are linked to child indices, and only then are the nodes copied out depth first from the roots.
QList<GroupTreeNode> buildGroupTree(const QList<SyncGroup>& groups) {
    const qsizetype count = groups.size();
    // The group that stands for each id: the last one in the list.
    QHash<qint64, qsizetype> nodeOf;
    nodeOf.reserve(count);
    for (qsizetype index = 0; index < count; ++index) {
        // insert replaces an earlier entry, so ids 5, 7, 5 at indices 0, 1, 2 give 5 -> 2 and 7 ->
        // 1.
        nodeOf.insert(groups.at(index).id, index);
    }

    QList<QList<qsizetype>> childrenOf(count);
    QList<qsizetype> roots;
    for (const SyncGroup& group : groups) {
        // Each occurrence of a repeated id resolves to the same index, so two parentless groups
        // with id 5 put that index into roots twice; the shown flags drop the second one.
        const qsizetype node = nodeOf.value(group.id);
        // cend() stands for "no parent" both when parentId is empty and when its id is not in the
        // list, so the test below covers both before anything is dereferenced.
        const auto parent = group.parentId ? nodeOf.constFind(*group.parentId) : nodeOf.cend();
        if (parent == nodeOf.cend() || *group.parentId == group.id) {
            roots.append(node);
        } else {
            // Two groups naming each other as parent land only in each other's child list. Neither
            // becomes a root, so the walk below never reaches them.
            childrenOf[*parent].append(node);
        }
    }

    // Repeated ids can make a node come back below itself or under several parents: each node
    // is materialised once, where depth-first order reaches it first.
    QList<bool> shown(count, false);
    // A std::function because the lambda has to call itself by name.
    std::function<GroupTreeNode(qsizetype)> materialise = [&](qsizetype node) {
        GroupTreeNode result{groups.at(node), {}};
        // as_const keeps the loop from detaching the list it iterates over.
        for (const qsizetype child : std::as_const(childrenOf[node])) {
            if (!shown[child]) {
                // Marked before the recursion, which is what ends a loop. For id 1 (no parent), id
                // 2 (parent 1) and id 1 again (parent 2), index 2 is the root and index 1 its
                // child; that child lists index 2 again, which is already marked and skipped.
                shown[child] = true;
                result.children.append(materialise(child));
            }
        }
        return result;
    };
    QList<GroupTreeNode> tree;
    for (const qsizetype root : std::as_const(roots)) {
        if (!shown[root]) {
            shown[root] = true;
            tree.append(materialise(root));
        }
    }
    return tree;
}

GroupTreeItem::GroupTreeItem(const SyncGroup& group, int depth, bool hasChildren, QWidget* parent)
    : QAbstractButton(parent), m_group(group), m_depth(depth), m_hasChildren(hasChildren) {
    setObjectName(QStringLiteral("groupTreeItem"));
    // Only a starting value: refreshTabStop and moveFocus later leave TabFocus on one item and
    // give the others ClickFocus.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setText(group.name);
    setAccessibleName(group.name);
    // The painted name may be cut, so the tooltip carries it in full.
    setToolTip(group.name);
    setTextStyle(this, 13, QFont::Normal);
}

void GroupTreeItem::setSelected(bool selected) {
    if (selected == m_selected) {
        return;
    }
    m_selected = selected;
    setTextStyle(this, 13, selected ? QFont::Bold : QFont::Normal);
    QAccessible::State changed;
    // The event names the state that flipped, not its new value, so the flag is true for
    // deselecting as well.
    changed.selected = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
    update();
}

void GroupTreeItem::keyPressEvent(QKeyEvent* event) {
    // Keys from the numeric pad carry KeypadModifier, so it alone must not block them. With
    // another modifier, such as Ctrl+Up, the key goes to the base class.
    if (event->modifiers() & ~Qt::KeypadModifier) {
        QAbstractButton::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        event->accept();
        // Takes the same route as a mouse press: clicked(), then the branch's groupSelected.
        click();
        return;
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Home:
    case Qt::Key_End:
        // Handled before the base class sees the key, because QAbstractButton moves the focus on
        // arrow keys by its own rules.
        event->accept();
        emit moveRequested(event->key());
        return;
    default:
        // Space arrives here, and the base class turns it into a click.
        QAbstractButton::keyPressEvent(event);
    }
}

int GroupTreeItem::contentIndent() const {
    // At depth 2 this is 6 + 2 * 14 = 34.
    return kItemPadding + m_depth * kIndentPerLevel;
}

QSize GroupTreeItem::sizeHint() const {
    // Measured in bold even when the row is not selected, so that selecting it does not change the
    // width it asks for.
    QFont bold = font();
    bold.setBold(true);
    const int textWidth = QFontMetrics(bold).horizontalAdvance(text());
    return {contentIndent() + kMarkerSize + kIconGap + kFolderSize + kTextGap + textWidth +
                kItemPadding,
            kItemHeight};
}

QSize GroupTreeItem::minimumSizeHint() const {
    // Leaves 24 pixels for the name: 6 + 16 + 4 + 18 + 8 + 24 = 76 at depth 0. A longer name is
    // elided when painted.
    return {contentIndent() + kMarkerSize + kIconGap + kFolderSize + kTextGap + 24, kItemHeight};
}

void GroupTreeItem::paintEvent(QPaintEvent*) {
    const ScreenColors colors = ScreenColors::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 1.5, -0.5, -1.5);
    if (m_selected) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(colors.tint);
        painter.drawRoundedRect(box, 8, 8);
    } else if (m_hovered || isDown()) {
        QColor hover = colors.tint;
        // Weaker than the selection's tint, so a hovered row is not mistaken for the selected one.
        hover.setAlphaF(0.6f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(hover);
        painter.drawRoundedRect(box, 8, 8);
    }
    // Separate from the branches above, so the focus outline is drawn on top of a selected or
    // hovered background too.
    if (hasFocus()) {
        painter.setPen(QPen(colors.accent, 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box.adjusted(0.75, 0.75, -0.75, -0.75), 8, 8);
    }

    const QColor iconColor = m_selected ? colors.accent : colors.muted;
    const qreal middle = height() / 2.0;
    // x walks from left to right. At depth 1 the marker starts at 20, the folder at 20 + 16 + 4 =
    // 40 and the name at 40 + 18 + 8 = 66.
    qreal x = contentIndent();
    paintIcon(painter, QRectF(x, middle - kMarkerSize / 2.0, kMarkerSize, kMarkerSize),
              m_hasChildren ? IconName::ChevronDown : IconName::SubItemArrow, iconColor);
    x += kMarkerSize + kIconGap;
    paintIcon(painter, QRectF(x, middle - kFolderSize / 2.0, kFolderSize, kFolderSize),
              m_selected ? IconName::FolderFilled : IconName::Folder, iconColor);
    x += kFolderSize + kTextGap;

    // qMax keeps the width from going negative when the row is narrower than its indent and icons.
    const QRect textRect(int(x), 0, qMax(0, width() - int(x) - kItemPadding), height());
    painter.setFont(font());
    painter.setPen(m_selected ? colors.text : colors.muted);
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

GroupTreeBranch::GroupTreeBranch(const GroupTreeNode& node, int depth, QWidget* parent)
    : QWidget(parent),
      m_item(new GroupTreeItem(node.group, depth, !node.children.isEmpty(), this)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(m_item);
    // The connection outlives the node, which is a reference into the caller's tree, so the lambda
    // captures its own copy of the group.
    const SyncGroup group = node.group;
    connect(m_item, &QAbstractButton::clicked, this, [this, group] { emit groupSelected(group); });
    connect(m_item, &GroupTreeItem::moveRequested, this,
            [this](int key) { emit moveRequested(m_item, key); });
    for (const GroupTreeNode& child : node.children) {
        auto* branch = new GroupTreeBranch(child, depth + 1, this);
        // Signals are chained to signals, so an event from a deep row climbs one branch at a time
        // with its arguments unchanged; the receiver still gets the item where the key was
        // pressed.
        connect(branch, &GroupTreeBranch::groupSelected, this, &GroupTreeBranch::groupSelected);
        connect(branch, &GroupTreeBranch::moveRequested, this, &GroupTreeBranch::moveRequested);
        column->addWidget(branch);
        m_children.append(branch);
    }
}

void GroupTreeBranch::setSelectedGroupId(std::optional<qint64> id) {
    // Without an id every row is deselected. The whole subtree is visited, so the row selected
    // before is cleared in the same pass that marks the new one.
    m_item->setSelected(id && *id == m_item->group().id);
    for (GroupTreeBranch* child : std::as_const(m_children)) {
        child->setSelectedGroupId(id);
    }
}

GroupReloadButton::GroupReloadButton(QWidget* parent) : QAbstractButton(parent) {
    setObjectName(QStringLiteral("groupReloadButton"));
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(28, 28);
}

void GroupReloadButton::setLoading(bool loading) {
    // Also keeps a repeated true from starting a second timer, whose id would replace the first
    // and leave that one impossible to stop.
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
        // 30 degrees every 40 ms makes a full turn in 12 ticks, about half a second; 330 wraps to
        // 0.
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
    // The ring replaces the icon whenever loading is set, whether or not the button is enabled.
    if (m_loading) {
        QPen pen(colors.accent, 2);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // Angles are in sixteenths of a degree, counter-clockwise, so the negated start turns the
        // ring clockwise. The span of 270 degrees leaves a quarter open, which makes the turning
        // visible.
        painter.drawArc(icon.adjusted(1.5, 1.5, -1.5, -1.5), -m_angle * 16, 270 * 16);
        return;
    }
    paintIcon(painter, icon, IconName::Refresh, isEnabled() ? colors.muted : colors.disabled);
}

// Members are initialised in the order the class declares them. m_branchLayout is built on
// m_branchArea, so the area must stay declared before it.
GroupTree::GroupTree(QWidget* parent)
    : QWidget(parent), m_heading(new EllipsisLabel(this)), m_reload(new GroupReloadButton(this)),
      m_placeholder(new QLabel(this)), m_branchArea(new QWidget(this)),
      m_branchLayout(new QVBoxLayout(m_branchArea)) {
    setObjectName(QStringLiteral("groupTree"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kTreeIndent, 2, 0, 4);
    column->setSpacing(2);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(kItemPadding, 0, 0, 0);
    header->setSpacing(4);
    setTextStyle(m_heading, 12, QFont::DemiBold);
    setMuted(m_heading);
    header->addWidget(m_heading, 1);
    header->addWidget(m_reload);
    column->addLayout(header);

    m_branchArea->setObjectName(QStringLiteral("groupTreeItems"));
    setAccessibleRole(m_branchArea, QAccessible::Tree);
    m_branchLayout->setContentsMargins(0, 0, 0, 0);
    m_branchLayout->setSpacing(2);
    column->addWidget(m_branchArea);

    setTextStyle(m_placeholder, 12, QFont::Normal);
    setMuted(m_placeholder);
    m_placeholder->setWordWrap(true);
    m_placeholder->setContentsMargins(kItemPadding, 4, kItemPadding, 4);
    column->addWidget(m_placeholder);

    // The click only asks for a reload. The ring starts turning when setGroups is called with
    // loading set.
    connect(m_reload, &QAbstractButton::clicked, this, &GroupTree::reloadRequested);
}

void GroupTree::setGroups(const QList<SyncGroup>& groups, std::optional<qint64> selectedGroupId,
                          bool loading, bool reloadEnabled) {
    // Compared by value: a call that changes only the selection or the loading state keeps the
    // existing rows, and with them the keyboard focus.
    if (!m_built || groups != m_groups) {
        m_built = true;
        m_groups = groups;
        // Deleting a root branch also deletes the widgets nested in it and takes it out of the
        // layout. The list is emptied at once because items() walks it.
        qDeleteAll(m_roots);
        m_roots.clear();
        for (const GroupTreeNode& node : buildGroupTree(groups)) {
            auto* branch = new GroupTreeBranch(node, 0, m_branchArea);
            connect(branch, &GroupTreeBranch::groupSelected, this, &GroupTree::groupSelected);
            connect(branch, &GroupTreeBranch::moveRequested, this, &GroupTree::moveFocus);
            m_branchLayout->addWidget(branch);
            m_roots.append(branch);
        }
        // New items join the end of the window's focus chain: put them back after the header.
        QWidget* previous = m_reload;
        for (GroupTreeItem* item : items()) {
            QWidget::setTabOrder(previous, item);
            previous = item;
        }
    }
    // Runs on each call, as freshly built rows start out unselected.
    for (GroupTreeBranch* branch : std::as_const(m_roots)) {
        branch->setSelectedGroupId(selectedGroupId);
    }
    m_loading = loading;
    m_reload->setLoading(loading);
    m_reload->setEnabled(reloadEnabled);
    m_branchArea->setVisible(!m_groups.isEmpty());
    // Must come after the selection has been applied, since it looks for the selected item.
    refreshTabStop();
    refreshPlaceholder();
}

void GroupTree::refreshTabStop() {
    // One tab stop for the whole tree: the selected group, or the first one. The arrow keys
    // move between the items.
    const QList<GroupTreeItem*> all = items();
    GroupTreeItem* stop = nullptr;
    // The item with the focus comes before the selected one, so a refresh while the user is moving
    // with the arrow keys leaves the tab stop where they are.
    for (GroupTreeItem* item : all) {
        if (item->hasFocus()) {
            stop = item;
            break;
        }
    }
    if (!stop) {
        for (GroupTreeItem* item : all) {
            if (item->isSelected()) {
                stop = item;
                break;
            }
        }
    }
    if (!stop && !all.isEmpty()) {
        stop = all.first();
    }
    for (GroupTreeItem* item : all) {
        // ClickFocus takes the other rows out of the Tab order but still lets a mouse press focus
        // them.
        item->setFocusPolicy(item == stop ? Qt::TabFocus : Qt::ClickFocus);
    }
}

void GroupTree::moveFocus(GroupTreeItem* from, int key) {
    const QList<GroupTreeItem*> all = items();
    const qsizetype at = all.indexOf(from);
    if (at < 0) {
        return;
    }
    qsizetype target = at;
    switch (key) {
    case Qt::Key_Up:
        // Clamped at both ends: Up on the first row and Down on the last stay where they are.
        target = qMax<qsizetype>(0, at - 1);
        break;
    case Qt::Key_Down:
        target = qMin(all.size() - 1, at + 1);
        break;
    case Qt::Key_Home:
        target = 0;
        break;
    case Qt::Key_End:
        target = all.size() - 1;
        break;
    case Qt::Key_Left:
        // To the parent group; every level is always open, so there is nothing to fold.
        for (qsizetype index = at - 1; index >= 0; --index) {
            if (all.at(index)->depth() < from->depth()) {
                target = index;
                break;
            }
        }
        break;
    case Qt::Key_Right:
        // To the first child group.
        if (from->hasChildren() && at + 1 < all.size()) {
            target = at + 1;
        }
        break;
    default:
        return;
    }
    GroupTreeItem* next = all.at(target);
    // The tab stop moves along with the focus, so tabbing out of the tree and back returns to this
    // row.
    for (GroupTreeItem* item : all) {
        item->setFocusPolicy(item == next ? Qt::TabFocus : Qt::ClickFocus);
    }
    next->setFocus(Qt::OtherFocusReason);
}

void GroupTree::retranslate(const AppStrings& strings) {
    m_heading->setText(strings.myGroups());
    m_reload->setToolTip(strings.loadGroups());
    m_reload->setAccessibleName(strings.loadGroups());
    // Both texts are kept because the loading state can change later without a new translation.
    m_loadingText = strings.loadingGroups();
    m_noGroupsText = strings.noGroups();
    refreshPlaceholder();
}

void GroupTree::refreshPlaceholder() {
    // Until retranslate has run both texts are empty, so the label has nothing to show.
    m_placeholder->setText(m_loading ? m_loadingText : m_noGroupsText);
    m_placeholder->setVisible(m_groups.isEmpty());
}

QList<GroupTreeItem*> GroupTree::items() const {
    QList<GroupTreeItem*> result;
    std::function<void(const GroupTreeBranch*)> collect = [&](const GroupTreeBranch* branch) {
        // A parent is added before its children. This order is what moveFocus relies on for Left
        // and Right.
        result.append(branch->item());
        for (const GroupTreeBranch* child : branch->childBranches()) {
            collect(child);
        }
    };
    for (const GroupTreeBranch* root : m_roots) {
        collect(root);
    }
    return result;
}

void GroupTree::paintEvent(QPaintEvent*) {
    if (m_groups.isEmpty()) {
        return;
    }
    // The line along the tree's left edge marks it as a sub-list of the shared-folder entry.
    QPainter painter(this);
    painter.setPen(QPen(ScreenColors::of(this).border, 1));
    // Half of the left margin of 12 gives 6, in the strip the rows leave free; the extra 0.5
    // centres the one-pixel pen on a pixel column.
    const int x = kTreeIndent / 2;
    const QRect area = m_branchArea->geometry();
    painter.drawLine(QPointF(x + 0.5, area.top() + 2), QPointF(x + 0.5, area.bottom() - 2));
}

} // namespace ostrel
