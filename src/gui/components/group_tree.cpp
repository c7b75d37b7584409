/*
 * Shows a flat list of groups as nested rows under a header and keeps selection, focus and
 * placeholder in step with it. setGroups turns the list into nodes with buildGroupTree, makes one
 * branch per root and then passes the selection down. Clicks and key moves come back up as signals
 * of the branches: the first are passed on to the owner, the second are handled in moveFocus. The
 * tab order and the key moves both rest on the order in which items() flattens the branches. The
 * placeholder has no text until retranslate has run.
 */
#include "components/group_tree.h"

#include "components/accessibility.h"
#include "components/ellipsis_label.h"
#include "components/group_reload_button.h"
#include "components/group_tree_branch.h"
#include "components/group_tree_item.h"
#include "components/group_tree_node.h"
#include "components/screen_style.h"
#include "localization/app_strings.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <functional>

namespace ostrel {

namespace {
constexpr int kTreeIndent = 12;
} // namespace

GroupTree::GroupTree(QWidget* parent)
    : QWidget(parent), m_heading(new EllipsisLabel(this)), m_reload(new GroupReloadButton(this)),
      m_placeholder(new QLabel(this)), m_branchArea(new QWidget(this)),
      m_branchLayout(new QVBoxLayout(m_branchArea)) {
    setObjectName(QStringLiteral("groupTree"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kTreeIndent, 2, 0, 4);
    column->setSpacing(2);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(GroupTreeItem::kPadding, 0, 0, 0);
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
    m_placeholder->setContentsMargins(GroupTreeItem::kPadding, 4, GroupTreeItem::kPadding, 4);
    column->addWidget(m_placeholder);

    // The button only reports the wish to reload; the ring starts when the owner calls setGroups
    // with loading set.
    connect(m_reload, &QAbstractButton::clicked, this, &GroupTree::reloadRequested);
}

void GroupTree::setGroups(const QList<SyncGroup>& groups, std::optional<qint64> selectedGroupId,
                          bool loading, bool reloadEnabled) {
    // An unchanged list keeps its widgets, so a change of selection or loading state alone does
    // not destroy the row that has the focus.
    if (!m_built || groups != m_groups) {
        m_built = true;
        m_groups = groups;
        // Deleting a root branch also deletes its item and nested branches, which are its child
        // widgets, and takes it out of the layout. The list is cleared right after, since its
        // pointers are then dangling.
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
    // Runs on every call, not just after a rebuild: new branches start unselected, and the id can
    // change while the list stays the same.
    for (GroupTreeBranch* branch : std::as_const(m_roots)) {
        branch->setSelectedGroupId(selectedGroupId);
    }
    m_loading = loading;
    m_reload->setLoading(loading);
    m_reload->setEnabled(reloadEnabled);
    m_branchArea->setVisible(!m_groups.isEmpty());
    // Has to follow the selection loop, because the choice of the tab stop reads isSelected().
    refreshTabStop();
    refreshPlaceholder();
}

void GroupTree::refreshTabStop() {
    // One tab stop for the whole tree: the selected group, or the first one. The arrow keys
    // move between the items.
    const QList<GroupTreeItem*> all = items();
    GroupTreeItem* stop = nullptr;
    for (GroupTreeItem* item : all) {
        // The item with the focus comes before the selected one, so a refresh while the user is
        // moving through the tree does not shift the tab stop away from it.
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
        // The other items stay focusable by a click but are skipped by the Tab key.
        item->setFocusPolicy(item == stop ? Qt::TabFocus : Qt::ClickFocus);
    }
}

// Finds the target as an index into the depth-first list, then moves both the tab stop and the
// focus there. At an end of the list, or when there is no parent or child to go to, the target
// stays the current item.
void GroupTree::moveFocus(GroupTreeItem* from, int key) {
    const QList<GroupTreeItem*> all = items();
    const qsizetype at = all.indexOf(from);
    if (at < 0) {
        return;
    }
    qsizetype target = at;
    switch (key) {
    case Qt::Key_Up:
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
            // The nearest earlier item with a smaller depth is the parent. With depths 0, 1, 2, 2
            // and the focus on the last, the scan passes the sibling at depth 2 and stops at index
            // 1.
            if (all.at(index)->depth() < from->depth()) {
                target = index;
                break;
            }
        }
        break;
    case Qt::Key_Right:
        // To the first child group.
        if (from->hasChildren() && at + 1 < all.size()) {
            // Depth-first order puts the first child directly after its parent.
            target = at + 1;
        }
        break;
    default:
        return;
    }
    GroupTreeItem* next = all.at(target);
    for (GroupTreeItem* item : all) {
        // The tab stop follows the focus, so that leaving the tree with Tab and coming back lands
        // on the same item.
        item->setFocusPolicy(item == next ? Qt::TabFocus : Qt::ClickFocus);
    }
    next->setFocus(Qt::OtherFocusReason);
}

void GroupTree::retranslate(const AppStrings& strings) {
    m_heading->setText(strings.myGroups());
    m_reload->setToolTip(strings.loadGroups());
    m_reload->setAccessibleName(strings.loadGroups());
    m_loadingText = strings.loadingGroups();
    m_noGroupsText = strings.noGroups();
    // The label holds a copy of the old text, so it has to be filled again from the new strings.
    refreshPlaceholder();
}

void GroupTree::refreshPlaceholder() {
    m_placeholder->setText(m_loading ? m_loadingText : m_noGroupsText);
    m_placeholder->setVisible(m_groups.isEmpty());
}

// Each item comes before those of its child branches, which matches the rows from top to bottom.
// The list is built anew on each call, so it holds no pointers from before a rebuild.
QList<GroupTreeItem*> GroupTree::items() const {
    QList<GroupTreeItem*> result;
    // A std::function, because the lambda has to call itself by name.
    std::function<void(const GroupTreeBranch*)> collect = [&](const GroupTreeBranch* branch) {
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
    const int x = kTreeIndent / 2;
    const QRect area = m_branchArea->geometry();
    // The added 0.5 puts the 1 pixel pen on the middle of a pixel column: with an indent of 12 the
    // line lies at x 6.5, inside the left margin, and is not smeared over two columns.
    painter.drawLine(QPointF(x + 0.5, area.top() + 2), QPointF(x + 0.5, area.bottom() - 2));
}

} // namespace ostrel
