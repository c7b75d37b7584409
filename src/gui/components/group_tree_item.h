#pragma once

#include "models/sync_group.h"

#include <QAbstractButton>

namespace ostrel {

// One row of the tree: indented 14 per level, a chevron (has children) or a sub-item arrow,
// a folder (filled when selected) and the name cut with an ellipsis. Selected: tinted
// background, accent icons, dark bold name; otherwise grey. A press anywhere emits clicked().
class GroupTreeItem : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int kIndentPerLevel = 14;
    // The space before the content of a row and after it.
    static constexpr int kPadding = 6;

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

} // namespace ostrel
