/*
 * Builds one widget per node by recursion: the node's row first, then a nested branch for each
 * child one level deeper. Signals travel upwards, each branch passing on those of its children, so
 * a listener on the root branch hears the whole subtree. The selection travels the other way, from
 * the root down to every item.
 */
#include "components/group_tree_branch.h"

#include "components/group_tree_item.h"
#include "components/group_tree_node.h"

#include <QVBoxLayout>

namespace ostrel {

GroupTreeBranch::GroupTreeBranch(const GroupTreeNode& node, int depth, QWidget* parent)
    : QWidget(parent),
      m_item(new GroupTreeItem(node.group, depth, !node.children.isEmpty(), this)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(m_item);
    // A copy, because the click handler outlives the node: GroupTree builds the nodes as a
    // temporary that is gone after its loop.
    const SyncGroup group = node.group;
    connect(m_item, &QAbstractButton::clicked, this, [this, group] { emit groupSelected(group); });
    connect(m_item, &GroupTreeItem::moveRequested, this,
            [this](int key) { emit moveRequested(m_item, key); });
    for (const GroupTreeNode& child : node.children) {
        auto* branch = new GroupTreeBranch(child, depth + 1, this);
        connect(branch, &GroupTreeBranch::groupSelected, this, &GroupTreeBranch::groupSelected);
        connect(branch, &GroupTreeBranch::moveRequested, this, &GroupTreeBranch::moveRequested);
        column->addWidget(branch);
        m_children.append(branch);
    }
}

void GroupTreeBranch::setSelectedGroupId(std::optional<qint64> id) {
    // Items that do not match are set to false, which clears the former selection; without an id
    // nothing stays selected.
    m_item->setSelected(id && *id == m_item->group().id);
    for (GroupTreeBranch* child : std::as_const(m_children)) {
        child->setSelectedGroupId(id);
    }
}

} // namespace ostrel
