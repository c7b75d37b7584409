#pragma once

#include "components/icons.h"
#include "models/sync_group.h"

#include <QAbstractButton>
#include <QList>
#include <QString>
#include <QWidget>

class QScrollArea;
class QVBoxLayout;

namespace ostrel {

class AccountFooter;
class AccountStorageGauge;
class AppStrings;
class DesktopHomeState;
class GroupTree;

// One entry of the navigation: its key and icon.
struct NavItem {
    QString key;
    IconName icon;
};

// The entries in order: 0 "transfer" (the shared-folder page), 1 "logs" (the activity page).
const QList<NavItem>& navItems();

// The label of an entry: navTransfer for "transfer", navLogs for "logs", the key itself for any
// other key.
QString navLabel(const QString& key, const AppStrings& strings);

// A navigation entry: its icon and its label in bold. Selected: raised (white, thin border) with
// the icon in the accent colour; otherwise flat with a grey icon. Compact buttons are as wide as
// their content, the others span their row. A press anywhere emits clicked().
class NavButton : public QAbstractButton {
    Q_OBJECT

public:
    NavButton(const NavItem& item, bool compact, QWidget* parent = nullptr);

    const NavItem& item() const { return m_item; }
    bool isCompact() const { return m_compact; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    void setLabel(const QString& label);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    NavItem m_item;
    bool m_compact;
    bool m_selected = false;
};

// The product logo, 30 x 30.
class BrandMark : public QWidget {
    Q_OBJECT

public:
    explicit BrandMark(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {30, 30}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The navigation of the narrow layout: one horizontally scrollable row with the brand mark and
// the compact navigation buttons.
class DesktopNavBar : public QWidget {
    Q_OBJECT

public:
    explicit DesktopNavBar(QWidget* parent = nullptr);

    void setSelectedSection(int index);
    void retranslate(const AppStrings& strings);

    BrandMark* brandMark() const { return m_brand; }
    const QList<NavButton*>& buttons() const { return m_buttons; }

signals:
    void sectionSelected(int index);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    BrandMark* m_brand;
    QList<NavButton*> m_buttons;
};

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
