#pragma once

#include "components/group_tree_item.h"
#include "models/sync_group.h"

#include <QList>
#include <QWidget>

#include <optional>

namespace ostrel {

struct GroupTreeNode;

// A node's item and, below it, one branch per child at depth + 1. All levels are always shown.
class GroupTreeBranch : public QWidget {
    Q_OBJECT

public:
    GroupTreeBranch(const GroupTreeNode& node, int depth, QWidget* parent = nullptr);

    GroupTreeItem* item() const { return m_item; }
    const QList<GroupTreeBranch*>& childBranches() const { return m_children; }
    void setSelectedGroupId(std::optional<qint64> id);

signals:
    void groupSelected(const ostrel::SyncGroup& group);
    void moveRequested(ostrel::GroupTreeItem* from, int key);

private:
    GroupTreeItem* m_item;
    QList<GroupTreeBranch*> m_children;
};

} // namespace ostrel
