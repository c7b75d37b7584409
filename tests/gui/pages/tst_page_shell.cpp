// The signed-in layout: rail or navigation bar by width, the selected page, and what the rail's
// controls do and when they are enabled.
#include "screen_fixture.h"

#include "components/account_footer.h"
#include "components/account_storage_gauge.h"
#include "components/brand_mark.h"
#include "components/desktop_nav_bar.h"
#include "components/desktop_rail.h"
#include "components/ellipsis_label.h"
#include "components/group_reload_button.h"
#include "components/group_tree.h"
#include "components/group_tree_item.h"
#include "components/icon_view.h"
#include "components/info_row.h"
#include "components/inline_info.h"
#include "components/nav_button.h"
#include "components/panel.h"
#include "components/platform_design.h"
#include "components/screen_style.h"
#include "components/storage_ring.h"
#include "components/storage_summary_cell.h"
#include "components/storage_summary_row.h"
#include "pages/file_drop_area.h"
#include "pages/history_page.h"
#include "pages/page_shell.h"
#include "pages/path_field.h"
#include "pages/transfer_page.h"
#include "pages/transfer_panels.h"
#include "pages/usage_bar.h"
#include "theme.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <limits>

using namespace ostrel;
using namespace ostrel::test;

// Tests that need widgets call shell() once at their start, which builds a new fixture and a new
// shell; cleanup() takes both down after each test. No state passes from one test to the next,
// apart from the application's design set in initTestCase().
class TestPageShell : public QObject {
    Q_OBJECT

    std::unique_ptr<ScreenFixture> m_fixture;
    // Declared after the fixture so that it is destroyed before it: the shell is built on the
    // fixture's state and locale.
    std::unique_ptr<DesktopPageShell> m_shell;

    // The returned reference is good until cleanup(). Call it once per test, because a second call
    // would replace the fixture while the earlier shell still stands on it.
    DesktopPageShell& shell(int width = 1180, int height = 760) {
        m_fixture = std::make_unique<ScreenFixture>();
        m_fixture->fillSample();
        m_shell = std::make_unique<DesktopPageShell>(*m_fixture->state, m_fixture->locale);
        m_shell->resize(width, height);
        m_shell->show();
        if (!QTest::qWaitForWindowExposed(m_shell.get()))
            qWarning("shell not exposed");
        return *m_shell;
    }
    // Needs shell() to have run first, since the fixture is null until then.
    DesktopHomeState& state() { return *m_fixture->state; }

private slots:
    void initTestCase() { wrapPlatformDesign(*qApp, buildAppTheme(QLocale(QStringLiteral("ko")))); }

    void cleanup() {
        // Runs after failed tests too. The picture has to be taken before the resets, while the
        // shell still exists; a test that never called shell() has a null m_shell and gets no
        // picture.
        if (QTest::currentTestFailed() && m_shell)
            qWarning() << "screen:"
                       << saveGrab(*m_shell, QString::fromLatin1(QTest::currentTestFunction()));
        // The shell goes first, because it uses the state that the fixture owns.
        m_shell.reset();
        m_fixture.reset();
    }

    // 759 and 760 stand on both sides of the breakpoint; 600 and 980 are values well inside each
    // layout.
    void layoutFollowsWidth_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("rail");
        QTest::newRow("759: navigation bar") << 759 << false;
        QTest::newRow("760: side rail") << 760 << true;
        QTest::newRow("980 (smallest window): side rail") << 980 << true;
        QTest::newRow("600: navigation bar") << 600 << false;
    }

    void layoutFollowsWidth() {
        QFETCH(int, width);
        QFETCH(bool, rail);
        DesktopPageShell& s = shell(width, 640);
        QCOMPARE(s.isRailShown(), rail);
        QCOMPARE(s.rail()->isVisible(), rail);
        QCOMPARE(s.navBar()->isVisible(), !rail);
        if (rail) {
            QCOMPARE(s.rail()->width(), DesktopRail::kWidth);
            // mapTo() gives the page's place in the shell's coordinates, however deeply it is
            // nested. The rail covers x from 0 to kWidth - 1, one column lies between, and the
            // page starts at kWidth + 1.
            QCOMPARE(s.selectedPage()->mapTo(&s, QPoint(0, 0)).x(), DesktopRail::kWidth + 1);
        } else {
            // The bar stands on top; the page takes the rest of the height.
            QCOMPARE(s.navBar()->y(), 0);
            // There is no gap here, unlike beside the rail: a bar of height h covers rows 0 to h -
            // 1 and the page starts at row h.
            QCOMPARE(s.selectedPage()->mapTo(&s, QPoint(0, 0)).y(), s.navBar()->height());
            QVERIFY(s.navBar()->brandMark()->isVisible());
        }
    }

    void breakpointIsAtExactly760() {
        // The width is a qreal and is not rounded up, so 759.9 still gets the navigation bar.
        QVERIFY(!DesktopPageShell::usesRail(759.9));
        QVERIFY(DesktopPageShell::usesRail(760));
        QVERIFY(DesktopPageShell::usesRail(std::numeric_limits<qreal>::infinity()));
        // Comparisons with NaN are false, so a plain "width >= 760" would choose the bar. The rail
        // has to be what remains when the width is not known to be smaller, as in !(width < 760).
        QVERIFY(DesktopPageShell::usesRail(std::numeric_limits<qreal>::quiet_NaN()));
    }

    // Crossing 760 switches rail and bar without touching the state or rebuilding the page.
    void resizingSwitchesWithoutStateChange() {
        DesktopPageShell& s = shell(1180, 760);
        // A QPointer turns null when its widget is deleted. If a resize rebuilt the page, the
        // comparisons below would therefore fail.
        QPointer<QWidget> page = s.selectedPage();
        state().update([this] { state().selectedSection = 1; });
        // Taken again because the change of section put another page in place of the first.
        page = s.selectedPage();
        s.resize(700, 760);
        QTRY_VERIFY(s.navBar()->isVisible());
        QCOMPARE(state().selectedSection, 1);
        QCOMPARE(s.selectedPage(), page.data());
        // The section was chosen while the rail was showing, so this proves that the bar follows
        // the state and not just its own clicks.
        QVERIFY(s.navBar()->buttons().at(1)->isSelected());
        s.resize(1000, 760);
        QTRY_VERIFY(s.rail()->isVisible());
        QCOMPARE(s.selectedPage(), page.data());
    }

    void navigationBuildsFreshPages() {
        DesktopPageShell& s = shell();
        QVERIFY(qobject_cast<DesktopTransferPage*>(s.selectedPage()));
        QPointer<QWidget> first = s.selectedPage();

        // The checks after the click don't wait: the state and the page must both have changed by
        // the time mouseClick() returns.
        QTest::mouseClick(s.rail()->buttons().at(1), Qt::LeftButton);
        QCOMPARE(state().selectedSection, 1);
        QVERIFY(qobject_cast<DesktopHistoryPage*>(s.selectedPage()));
        QVERIFY(s.rail()->buttons().at(1)->isSelected());
        QVERIFY(!s.rail()->buttons().at(0)->isSelected());

        QTest::mouseClick(s.rail()->buttons().at(0), Qt::LeftButton);
        QCOMPARE(state().selectedSection, 0);
        auto* again = qobject_cast<DesktopTransferPage*>(s.selectedPage());
        QVERIFY(again);
        // If the first page is already gone, first.data() is null and differs from the verified
        // page; if it still lives, the addresses differ.
        QVERIFY(again != first.data()); // a fresh page: scroll position discarded
        // Waits, since the old page may be deleted later from the event loop. It must go in the
        // end, or each visit would leave a page behind.
        QTRY_VERIFY(first.isNull());
    }

    void railReadsTheState() {
        DesktopPageShell& s = shell();
        DesktopRail* rail = s.rail();
        QCOMPARE(rail->buttons().at(0)->text(), QStringLiteral("공유폴더"));
        QCOMPARE(rail->buttons().at(1)->text(), QStringLiteral("작업기록"));
        // The figures and names come from fillSample(); a change to the sample data has to be
        // repeated here.
        QCOMPARE(rail->gauge()->ring()->centerText(), QStringLiteral("34%"));
        QCOMPARE(rail->gauge()->countLabel()->text(), QStringLiteral("128 files"));
        QCOMPARE(rail->footer()->userLabel()->text(), QStringLiteral("김하늘"));
        QCOMPARE(rail->footer()->memberLabel()->text(), QStringLiteral("#42"));
        const QList<GroupTreeItem*> items = rail->groupTree()->items();
        QCOMPARE(items.size(), 5);
        QVERIFY(items.at(1)->isSelected());
        // The tree comes right after the first navigation entry.
        QVERIFY(rail->groupTree()->y() > rail->buttons().at(0)->y());
        QVERIFY(rail->groupTree()->y() < rail->buttons().at(1)->y());

        // Emptying the two optionals must bring up the placeholder texts on the rail that is
        // already showing.
        state().update([this] {
            state().userLabel.reset();
            state().memberId.reset();
        });
        QCOMPARE(rail->footer()->userLabel()->text(), QStringLiteral("로그인 계정"));
        QCOMPARE(rail->footer()->memberLabel()->text(), QStringLiteral("#-"));

        // The language changes while the rail stands, and the placeholder must follow it too, as
        // the user label is still empty at this point.
        m_fixture->locale.setLocale(QLocale(QStringLiteral("ja")));
        QCOMPARE(rail->buttons().at(0)->text(), QStringLiteral("共有フォルダ"));
        QCOMPARE(rail->footer()->userLabel()->text(), QStringLiteral("ログインアカウント"));
    }

    // While an operation runs only the reload button is disabled; the group items, the
    // navigation entries and the footer's buttons still respond.
    void busyDisablesOnlyReload() {
        DesktopPageShell& s = shell();
        DesktopRail* rail = s.rail();
        QVERIFY(rail->groupTree()->reloadButton()->isEnabled());
        state().update([this] { state().busy = true; });
        QVERIFY(!rail->groupTree()->reloadButton()->isEnabled());
        for (GroupTreeItem* item : rail->groupTree()->items())
            QVERIFY(item->isEnabled());
        for (NavButton* button : rail->buttons())
            QVERIFY(button->isEnabled());
        QVERIFY(rail->footer()->signOutButton()->isEnabled());
        QVERIFY(rail->footer()->supportButton()->isEnabled());
        QVERIFY(rail->footer()->companyButton()->isEnabled());

        // The number of requests is the evidence: a disabled button takes no click, so the count
        // must stay the same. The events are run first so that a request sent with delay would be
        // counted as well.
        const qsizetype before = m_fixture->transport->requests.size();
        QTest::mouseClick(rail->groupTree()->reloadButton(), Qt::LeftButton);
        QCoreApplication::processEvents();
        QCOMPARE(m_fixture->transport->requests.size(), before);

        // The same click now sends a request, which shows that the silence before came from the
        // busy flag and not from a click that missed.
        state().update([this] { state().busy = false; });
        QTest::mouseClick(rail->groupTree()->reloadButton(), Qt::LeftButton);
        QTRY_VERIFY(m_fixture->transport->requests.size() > before);
        QCOMPARE(m_fixture->transport->requests.last().url.path(), QStringLiteral("/groups"));
    }

    // Pressing a group on the activity page shows the shared-folder page and selects the group.
    void groupPressShowsFolderPageAndSelects() {
        DesktopPageShell& s = shell();
        state().update([this] { state().selectedSection = 1; });
        QVERIFY(qobject_cast<DesktopHistoryPage*>(s.selectedPage()));

        GroupTreeItem* item = s.rail()->groupTree()->items().at(3); // 영업본부, id 4
        QTest::mouseClick(item, Qt::LeftButton);
        // The page switches within the click, while the group's selection below is waited for.
        QCOMPARE(state().selectedSection, 0);
        QVERIFY(qobject_cast<DesktopTransferPage*>(s.selectedPage()));
        QTRY_COMPARE(state().groupId, std::optional<qint64>(4));
        // The items are asked for again instead of using the pointer from before the click, as the
        // tree may have put new ones in its place.
        QTRY_VERIFY(s.rail()->groupTree()->items().at(3)->isSelected());
    }
};

QTEST_MAIN(TestPageShell)
#include "tst_page_shell.moc"
