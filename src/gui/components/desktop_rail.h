#pragma once

#include "models/sync_group.h"

#include <QList>
#include <QWidget>

class QScrollArea;

namespace ostrel {

class AccountFooter;
class AccountStorageGauge;
class AppStrings;
class DesktopHomeState;
class GroupTree;
class NavButton;

// The side rail of the wide layout, 212 wide: the storage gauge; a scrolling column with the
// navigation buttons and, right after the first one, the group tree; the account footer.
// It draws from the home state and reports presses through its signals.
class DesktopRail : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWidth = 212;

    explicit DesktopRail(QWidget* parent = nullptr);

    // Draws the rail from the state with the catalogue's texts.
    void render(const DesktopHomeState& state, const AppStrings& strings);

    AccountStorageGauge* gauge() const { return m_gauge; }
    GroupTree* groupTree() const { return m_tree; }
    AccountFooter* footer() const { return m_footer; }
    QScrollArea* scrollArea() const { return m_scroll; }
    const QList<NavButton*>& buttons() const { return m_buttons; }

signals:
    void sectionSelected(int index);
    void reloadGroupsRequested();
    void groupSelected(const ostrel::SyncGroup& group);
    void signOutRequested();
    void supportMailRequested();
    void companySiteRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AccountStorageGauge* m_gauge;
    QScrollArea* m_scroll;
    GroupTree* m_tree;
    AccountFooter* m_footer;
    QList<NavButton*> m_buttons;
};

} // namespace ostrel
