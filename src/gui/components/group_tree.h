#pragma once

#include "models/sync_group.h"

#include <QList>
#include <QWidget>

#include <optional>

class QLabel;
class QVBoxLayout;

namespace ostrel {

class AppStrings;
class EllipsisLabel;
class GroupReloadButton;
class GroupTreeBranch;
class GroupTreeItem;

// The member's groups as a tree under a header ("my groups" and a reload button), or one grey
// line while there are none. The tree is indented with a line along its left edge.
//
// Keyboard: the tree is one tab stop (the selected group, else the first); Up and Down move to
// the previous and next group, Left to the parent, Right to the first child, Home and End to the
// first and last; Enter, Return and Space select the group with the focus.
class GroupTree : public QWidget {
    Q_OBJECT

public:
    explicit GroupTree(QWidget* parent = nullptr);

    // Shows the groups; the branches are built anew only when the list changes.
    // reloadEnabled false disables the reload button (no reload action).
    void setGroups(const QList<SyncGroup>& groups, std::optional<qint64> selectedGroupId,
                   bool loading, bool reloadEnabled);
    void retranslate(const AppStrings& strings);

    GroupReloadButton* reloadButton() const { return m_reload; }
    EllipsisLabel* heading() const { return m_heading; }
    QLabel* placeholder() const { return m_placeholder; }
    const QList<GroupTreeBranch*>& rootBranches() const { return m_roots; }
    // Every item of the tree, depth first.
    QList<GroupTreeItem*> items() const;

signals:
    void reloadRequested();
    void groupSelected(const ostrel::SyncGroup& group);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refreshPlaceholder();
    void refreshTabStop();
    void moveFocus(GroupTreeItem* from, int key);

    EllipsisLabel* m_heading;
    GroupReloadButton* m_reload;
    QLabel* m_placeholder;
    QWidget* m_branchArea;
    QVBoxLayout* m_branchLayout;
    QList<GroupTreeBranch*> m_roots;
    QList<SyncGroup> m_groups;
    bool m_built = false;
    bool m_loading = false;
    QString m_loadingText;
    QString m_noGroupsText;
};

} // namespace ostrel
