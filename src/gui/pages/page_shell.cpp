/*
 * Builds the frame around the signed-in pages: a navigation bar above, a rail with a divider at
 * the side, and a host that holds one page at a time. Signals from the bar and the rail become
 * changes or operations on the shared state, and the state's changed signal leads back to
 * render(), which refreshes the navigation and swaps the page when the section differs. Width is
 * handled apart from state: resize events alone decide whether the rail or the bar is visible.
 */
#include "pages/page_shell.h"

#include "components/desktop_nav_bar.h"
#include "components/desktop_rail.h"
#include "components/screen_style.h"
#include "home_state.h"
#include "localization/app_locale.h"
#include "localization/app_strings.h"
#include "pages/history_page.h"
#include "pages/transfer_page.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

namespace ostrel {

void selectSection(DesktopHomeState& state, int index) {
    state.update([&state, index] { state.selectedSection = index; });
}

// m_pageLayout and m_keyringNotice are built from m_pageHost, so the class must declare m_pageHost
// before them: members initialise in declaration order, not in the order of this list.
DesktopPageShell::DesktopPageShell(DesktopHomeState& state, AppLocale& appLocale, QWidget* parent)
    : QWidget(parent), m_state(state), m_appLocale(appLocale), m_navBar(new DesktopNavBar(this)),
      m_rail(new DesktopRail(this)), m_divider(new QFrame(this)), m_pageHost(new QWidget(this)),
      m_pageLayout(new QVBoxLayout(m_pageHost)), m_keyringNotice(new QLabel(m_pageHost)) {
    setObjectName(QStringLiteral("desktopPageShell"));
    setStyleSheet(screenStyleSheet(palette()));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_navBar);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(m_rail);
    m_divider->setObjectName(QStringLiteral("railDivider"));
    m_divider->setFixedWidth(1);
    row->addWidget(m_divider);
    m_pageLayout->setContentsMargins(0, 0, 0, 0);
    m_pageLayout->setSpacing(0);
    m_keyringNotice->setObjectName(QStringLiteral("keyringNotice"));
    m_keyringNotice->setWordWrap(true);
    m_keyringNotice->setTextFormat(Qt::PlainText);
    m_keyringNotice->hide();
    // The notice enters the host's layout first and render() appends pages after it, so it stays
    // above whichever page is current.
    m_pageLayout->addWidget(m_keyringNotice);
    row->addWidget(m_pageHost, 1);
    column->addLayout(row, 1);

    // The handlers reach the state through this pointer, so the state must outlive the shell; with
    // the shell as context object, the connections end when it is destroyed.
    DesktopHomeState* statePtr = &m_state;
    auto select = [statePtr](int index) {
        selectSection(*statePtr, index);
    };
    connect(m_navBar, &DesktopNavBar::sectionSelected, this, select);
    connect(m_rail, &DesktopRail::sectionSelected, this, select);
    connect(m_rail, &DesktopRail::reloadGroupsRequested, this, [statePtr] {
        // A reload request is dropped, not queued, while signed out or while another operation
        // runs.
        if (statePtr->loggedIn && !statePtr->busy) {
            startDetached(statePtr->refreshGroups());
        }
    });
    connect(m_rail, &DesktopRail::groupSelected, this, [statePtr](const SyncGroup& group) {
        // The section changes before the selection starts, so the page shows the group.
        selectSection(*statePtr, 0);
        startDetached(statePtr->selectGroup(group));
    });
    connect(m_rail, &DesktopRail::signOutRequested, this,
            [statePtr] { startDetached(statePtr->logout()); });
    connect(m_rail, &DesktopRail::supportMailRequested, this,
            [statePtr] { startDetached(statePtr->contactSupport()); });
    connect(m_rail, &DesktopRail::companySiteRequested, this,
            [statePtr] { startDetached(statePtr->openCompanySite()); });

    connect(&m_state, &DesktopHomeState::changed, this, &DesktopPageShell::render);
    connect(&m_appLocale, &AppLocale::changed, this, &DesktopPageShell::render);
    applyLayout(width());
    render();
}

// The comparison is strict, so a width equal to kRailBreakpoint already takes the rail and one
// pixel less takes the bar.
bool DesktopPageShell::usesRail(qreal width) {
    // An unbounded or undefined width takes the rail as well.
    return std::isnan(width) || !(width < kRailBreakpoint);
}

QScrollArea* DesktopPageShell::pageShell(const QList<QWidget*>& blocks, QWidget* parent) {
    auto* scroll = new QScrollArea(parent);
    scroll->setObjectName(QStringLiteral("pageFrame"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("pageFrameContent"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(kPageMargin, kPageMargin - 4, kPageMargin, kPageMargin);
    column->setSpacing(16);
    for (QWidget* block : blocks) {
        // The layout reparents each block to the content widget, which the scroll area owns in
        // turn, so the blocks are destroyed with the returned frame.
        column->addWidget(block);
    }
    // The stretch absorbs spare height, keeping short pages at the top instead of spreading their
    // blocks apart.
    column->addStretch(1);
    scroll->setWidget(content);
    return scroll;
}

void DesktopPageShell::render() {
    const AppStrings strings = AppStrings::of(m_appLocale);
    m_rail->render(m_state, strings);
    m_navBar->retranslate(strings);
    m_navBar->setSelectedSection(m_state.selectedSection);
    m_keyringNotice->setText(strings.waitingForKeyring());
    m_keyringNotice->setAccessibleName(m_keyringNotice->text());
    m_keyringNotice->setVisible(m_state.waitingForKeyring);
    // Other state changes keep the existing page, so what its widgets hold survives them; only the
    // first call or a different section builds a new one.
    if (m_page == nullptr || m_builtSection != m_state.selectedSection) {
        if (m_page) {
            m_page->hide();
            m_pageLayout->removeWidget(m_page);
            // Deletion waits for the event loop because render() may be running inside a signal
            // from a widget of this page; hiding it first keeps it off the screen until then.
            m_page->deleteLater();
        }
        m_builtSection = m_state.selectedSection;
        m_page = buildSelectedSection();
        m_pageLayout->addWidget(m_page);
    }
}

QWidget* DesktopPageShell::buildSelectedSection() {
    // Every index other than 1 gives the transfer page, so an unexpected value still shows a page.
    if (m_state.selectedSection == 1) {
        return new DesktopHistoryPage(m_state, m_appLocale, m_pageHost);
    }
    return new DesktopTransferPage(m_state, m_appLocale, m_pageHost);
}

void DesktopPageShell::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    applyLayout(event->size().width());
}

void DesktopPageShell::applyLayout(int width) {
    m_railShown = usesRail(width);
    m_navBar->setVisible(!m_railShown);
    m_rail->setVisible(m_railShown);
    m_divider->setVisible(m_railShown);
}

} // namespace ostrel
