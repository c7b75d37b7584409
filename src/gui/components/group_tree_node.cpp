#include "components/group_tree_node.h"

#include <QHash>

#include <functional>

namespace ostrel {

QList<GroupTreeNode> buildGroupTree(const QList<SyncGroup>& groups) {
    const qsizetype count = groups.size();
    // The group that stands for each id: the last one in the list.
    QHash<qint64, qsizetype> nodeOf;
    nodeOf.reserve(count);
    for (qsizetype index = 0; index < count; ++index) {
        nodeOf.insert(groups.at(index).id, index);
    }

    QList<QList<qsizetype>> childrenOf(count);
    QList<qsizetype> roots;
    for (const SyncGroup& group : groups) {
        const qsizetype node = nodeOf.value(group.id);
        const auto parent = group.parentId ? nodeOf.constFind(*group.parentId) : nodeOf.cend();
        if (parent == nodeOf.cend() || *group.parentId == group.id) {
            roots.append(node);
        } else {
            childrenOf[*parent].append(node);
        }
    }

    // Repeated ids can make a node come back below itself or under several parents: each node
    // is materialised once, where depth-first order reaches it first.
    QList<bool> shown(count, false);
    std::function<GroupTreeNode(qsizetype)> materialise = [&](qsizetype node) {
        GroupTreeNode result{groups.at(node), {}};
        for (const qsizetype child : std::as_const(childrenOf[node])) {
            if (!shown[child]) {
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

} // namespace ostrel
