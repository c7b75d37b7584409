#pragma once

#include "models/sync_group.h"

#include <QAbstractButton>
#include <QList>
#include <QWidget>

#include <optional>

class QLabel;
class QVBoxLayout;

namespace ostrel {

class AppStrings;
class EllipsisLabel;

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

// One row of the tree: indented 14 per level, a chevron (has children) or a sub-item arrow,
// a folder (filled when selected) and the name cut with an ellipsis. Selected: tinted
// background, accent icons, dark bold name; otherwise grey. A press anywhere emits clicked().
class GroupTreeItem : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int kIndentPerLevel = 14;

    GroupTreeItem(const SyncGroup& group, int depth, bool hasChildren, QWidget* parent = nullptr);

    const SyncGroup& group() const { return m_group; }
    int depth() const { return m_depth; }
    bool hasChildren() const { return m_hasChildren; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    // The x at which the marker icon starts (the indent of the row's depth).
    int contentIndent() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // An arrow, Home or End key was pressed on the item (the tree moves the focus).
    void moveRequested(int key);

protected:
    // Enter and Return select the group like Space and a press; the arrow keys, Home and End
    // are reported through moveRequested.
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    SyncGroup m_group;
    int m_depth;
    bool m_hasChildren;
    bool m_selected = false;
    bool m_hovered = false;
};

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

// The reload button of the tree header: a refresh icon, or a turning progress ring while the
// groups load.
class GroupReloadButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit GroupReloadButton(QWidget* parent = nullptr);

    void setLoading(bool loading);
    bool isLoading() const { return m_loading; }
    QSize sizeHint() const override { return {28, 28}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    bool m_loading = false;
    int m_timer = 0;
    int m_angle = 0;
};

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
