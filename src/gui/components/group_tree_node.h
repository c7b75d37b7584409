#pragma once

#include "models/sync_group.h"

#include <QList>

namespace ostrel {

// One group of the tree and its children, in the order of the group list.
struct GroupTreeNode {
    SyncGroup group;
    QList<GroupTreeNode> children;
    bool operator==(const GroupTreeNode&) const = default;
};

// The roots of the group tree. A group whose parentId is missing, names no group of the list or
// names itself is a root; every other group is a child of the group with its parentId. Roots
// and children keep the order of the list, also when a child comes before its parent. When an
// id appears more than once, the last group with that id stands for it. Groups whose parent
// links run in a circle without reaching a root are not shown, and a node is shown at most once
// (the first place in depth-first order wins), so the result is finite for every input.
QList<GroupTreeNode> buildGroupTree(const QList<SyncGroup>& groups);

} // namespace ostrel
