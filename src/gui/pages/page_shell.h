#pragma once

#include <QList>
#include <QWidget>

class QFrame;
class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace ostrel {

class AppLocale;
class DesktopHomeState;
class DesktopNavBar;
class DesktopRail;

// Shows a section: sets selectedSection to index in one screen update.
void selectSection(DesktopHomeState& state, int index);

// The signed-in layout. Below a width of 760 the navigation bar stands on top and the selected
// page fills the rest; from 760 on (and for an unbounded width) the side rail (212 wide), a
// 1-pixel divider and the selected page stand side by side. The choice is made at every resize,
// without any change of state. The selected page is built anew whenever the section changes, so
// its scroll position and other view state start fresh.
//
// Controls: navigation entries (always) set the section; the group tree's reload button calls
// refreshGroups while signed in and not busy; a group item (always) shows section 0 and starts
// selectGroup; the footer's buttons (always) call logout, contactSupport and openCompanySite.
// While the state waits for the keyring, a notice above the page says so.
// state and appLocale must outlive the shell.
class DesktopPageShell : public QWidget {
    Q_OBJECT

public:
    static constexpr int kRailBreakpoint = 760;
    static constexpr int kPageMargin = 24;

    DesktopPageShell(DesktopHomeState& state, AppLocale& appLocale, QWidget* parent = nullptr);

    // Whether a layout of this width shows the side rail (false: the navigation bar).
    static bool usesRail(qreal width);

    // The page frame: a vertically scrolling list of the blocks with margins around them.
    static QScrollArea* pageShell(const QList<QWidget*>& blocks, QWidget* parent = nullptr);

    // Reads the state and the catalogue and updates the navigation, the rail and the page.
    void render();

    bool isRailShown() const { return m_railShown; }
    DesktopRail* rail() const { return m_rail; }
    DesktopNavBar* navBar() const { return m_navBar; }
    // The page of the selected section.
    QWidget* selectedPage() const { return m_page; }
    // A band above the page while a call to the keyring waits (a group choice or a sign-out
    // saving or removing the session, or the sign-in that just showed this layout).
    QLabel* keyringNotice() const { return m_keyringNotice; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // The page of state.selectedSection: the activity page for 1, the shared-folder page for
    // any other value.
    QWidget* buildSelectedSection();
    void applyLayout(int width);

    DesktopHomeState& m_state;
    AppLocale& m_appLocale;
    DesktopNavBar* m_navBar;
    DesktopRail* m_rail;
    QFrame* m_divider;
    QWidget* m_pageHost;
    QVBoxLayout* m_pageLayout;
    QLabel* m_keyringNotice;
    QWidget* m_page = nullptr;
    int m_builtSection = -1;
    bool m_railShown = true;
};

} // namespace ostrel
