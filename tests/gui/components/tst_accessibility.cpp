// What assistive technology reads from the screens, asked in-process through Qt's accessibility
// interfaces: roles, names, states, values and the tree's parent-child structure of every kind
// of control, the modal reset dialog with the form behind it inactive, required fields, logos,
// the announced transient message, and controls scrolled out of view or in a closed menu.
#include "screen_fixture.h"

#include "components/accessibility.h"
#include "components/account_storage_gauge.h"
#include "components/brand_mark.h"
#include "components/desktop_nav_bar.h"
#include "components/desktop_rail.h"
#include "components/group_tree.h"
#include "components/group_tree_item.h"
#include "components/language_selector.h"
#include "components/nav_button.h"
#include "components/password_auth_card.h"
#include "components/password_field.h"
#include "components/password_reset_dialog.h"
#include "components/platform_design.h"
#include "components/required_input_label.h"
#include "components/required_text_field.h"
#include "components/storage_ring.h"
#include "desktop_home.h"
#include "localization/app_strings.h"
#include "pages/file_drop_area.h"
#include "pages/local_file_list_model.h"
#include "pages/local_file_list_view.h"
#include "pages/login_page.h"
#include "pages/page_shell.h"
#include "pages/path_field.h"
#include "pages/transfer_page.h"
#include "pages/transfer_panels.h"
#include "pages/usage_bar.h"
#include "platform/preferences.h"
#include "platform/version_reader.h"
#include "theme.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

using namespace ostrel;
using namespace ostrel::test;

namespace {

// The state bits by the names the table uses.
bool stateBit(const QAccessible::State& state, const QString& name) {
    // Built once, on the first call. Each entry needs its own small function because the members
    // of QAccessible::State are bit-fields, and C++ can't form a pointer to a bit-field member.
    static const QHash<QString, std::function<bool(const QAccessible::State&)>> bits = {
        {QStringLiteral("selectable"),
         [](auto& s) {
             return bool(s.selectable);
         }},
        {QStringLiteral("selected"),
         [](auto& s) {
             return bool(s.selected);
         }},
        {QStringLiteral("expandable"),
         [](auto& s) {
             return bool(s.expandable);
         }},
        {QStringLiteral("expanded"),
         [](auto& s) {
             return bool(s.expanded);
         }},
        {QStringLiteral("checkable"),
         [](auto& s) {
             return bool(s.checkable);
         }},
        {QStringLiteral("checked"),
         [](auto& s) {
             return bool(s.checked);
         }},
        {QStringLiteral("focusable"),
         [](auto& s) {
             return bool(s.focusable);
         }},
        {QStringLiteral("invisible"),
         [](auto& s) {
             return bool(s.invisible);
         }},
        {QStringLiteral("offscreen"),
         [](auto& s) {
             return bool(s.offscreen);
         }},
        {QStringLiteral("disabled"),
         [](auto& s) {
             return bool(s.disabled);
         }},
        {QStringLiteral("modal"),
         [](auto& s) {
             return bool(s.modal);
         }},
        {QStringLiteral("readOnly"),
         [](auto& s) {
             return bool(s.readOnly);
         }},
    };
    const auto found = bits.constFind(name);
    // A misspelled name stops the run here. Returning false instead would let an expectation such
    // as "!selcted" pass without checking anything.
    if (found == bits.cend())
        qFatal("unknown state %s", qPrintable(name));
    return (*found)(state);
}

// The depth of an item below the nearest tree: 1 for a root.
int treeLevel(QAccessibleInterface* item) {
    int level = 0;
    // Counts the item itself and then its ancestors until a Tree is reached. For 브랜딩 리뉴얼 the steps
    // are the item (1), 디자인팀 (2), then the tree, which ends the loop, so the result is 2. With no
    // tree above, the walk ends at the null parent of the topmost ancestor.
    for (QAccessibleInterface* at = item; at && at->role() != QAccessible::Tree; at = at->parent())
        ++level;
    return level;
}

} // namespace

// Tests of the main screen start with shell(), then look controls up through control() and compare
// what their accessibility interfaces report. Tests of the language menu, the login form, the
// transient message and the logos build their own widgets instead and leave m_shell and m_fixture
// null.
class TestAccessibility : public QObject {
    Q_OBJECT

    std::unique_ptr<ScreenFixture> m_fixture;
    // Built on the state and locale held by m_fixture, so it has to be destroyed before the
    // fixture. Its declaration after m_fixture gives that order by default, and cleanup() follows
    // the same order explicitly.
    std::unique_ptr<DesktopPageShell> m_shell;

    // Must run first in a test that uses page(), treeItem() or control(), since these dereference
    // m_shell without a null check. The sample data is filled in before the shell is built, so the
    // first layout already shows the groups and files the tests name.
    DesktopPageShell& shell() {
        m_fixture = std::make_unique<ScreenFixture>();
        m_fixture->fillSample();
        m_shell = std::make_unique<DesktopPageShell>(*m_fixture->state, m_fixture->locale);
        m_shell->resize(1180, 760);
        m_shell->show();
        // A warning rather than QVERIFY: the macro leaves the function with a bare return, which
        // can't compile in a function that returns a reference. The test then goes on, and its
        // visibility checks may fail after this message.
        if (!QTest::qWaitForWindowExposed(m_shell.get()))
            qWarning("shell not exposed");
        return *m_shell;
    }

    // Null when the selected page is of another type. The callers use the result unchecked, so
    // they rely on the transfer page being the one selected.
    DesktopTransferPage* page() const {
        return qobject_cast<DesktopTransferPage*>(m_shell->selectedPage());
    }

    // Returns the first match by name, so names must be unique among the groups a test uses. The
    // null for a missing name is relied on by scrolledOutTreeItemsAreNotShowing(), which polls
    // until the item exists.
    GroupTreeItem* treeItem(const QString& name) const {
        for (GroupTreeItem* item : m_shell->rail()->groupTree()->items())
            if (item->group().name == name)
                return item;
        return nullptr;
    }

    // The interface a table row names: "tree", "tree item:<name>", "nav:<index>",
    // "file:<path>", "ring", "usage bar", "progress", "drop area".
    QAccessibleInterface* control(const QString& key) const {
        const QString what = key.section(QLatin1Char(':'), 0, 0);
        // Takes everything after the first colon, so an argument may itself contain colons.
        // "file:README.txt" gives "file" and "README.txt", while "ring" gives an empty argument.
        const QString arg = key.section(QLatin1Char(':'), 1);
        // The tree role is expected on the inner widget with this object name, not on the group
        // tree component that contains it.
        if (what == u"tree")
            return QAccessible::queryAccessibleInterface(
                m_shell->rail()->groupTree()->findChild<QWidget*>(
                    QStringLiteral("groupTreeItems")));
        if (what == u"tree item")
            return QAccessible::queryAccessibleInterface(treeItem(arg));
        if (what == u"nav")
            return QAccessible::queryAccessibleInterface(
                m_shell->rail()->buttons().at(arg.toInt()));
        if (what == u"file") {
            // Whether a row counts as showing depends on the page's scroll position too, so the
            // list is brought into the page's area first. The list's own scrolling is left alone,
            // which is why a row further down, such as README.txt, can still report itself
            // invisible.
            page()->scrollArea()->ensureWidgetVisible(page()->fileList());
            QAccessibleInterface* list = QAccessible::queryAccessibleInterface(page()->fileList());
            // The model's row number doubles as the child index, so the list must expose its
            // accessible children in model order.
            return list->child(page()->fileModel()->rowOf(arg));
        }
        if (what == u"ring")
            return QAccessible::queryAccessibleInterface(m_shell->rail()->gauge()->ring());
        if (what == u"usage bar")
            return QAccessible::queryAccessibleInterface(page()->usageBar());
        if (what == u"progress")
            return QAccessible::queryAccessibleInterface(page()->progressBar());
        // Here the argument is the button's object name, as in "button:clearSelectionButton", not
        // the text shown on it.
        if (what == u"button")
            return QAccessible::queryAccessibleInterface(m_shell->findChild<QPushButton*>(arg));
        if (what == u"drop area")
            return QAccessible::queryAccessibleInterface(page()->dropArea());
        // An unknown key gives null. controls() turns that into a failure naming the key, whereas
        // the other tests use the result directly and so depend on correct keys.
        return nullptr;
    }

private slots:
    // Qt Test runs this once before the first test function, so both calls take effect before a
    // test creates a widget.
    void initTestCase() {
        wrapPlatformDesign(*qApp, buildAppTheme(QLocale(QStringLiteral("ko"))));
        // Has to come before the first query: Qt keeps the interface it creates for an object and
        // hands the same one out again, so a widget queried earlier would keep the one it got
        // then.
        installAccessibleInterfaces();
    }

    // Runs after each test function and after each data row. The picture has to be taken before
    // the resets, while the failed screen still exists; tests that never call shell() have no
    // m_shell and so leave no picture.
    void cleanup() {
        if (QTest::currentTestFailed() && m_shell)
            qWarning() << "screen:"
                       << saveGrab(*m_shell, QString::fromLatin1(QTest::currentTestFunction()));
        m_shell.reset();
        m_fixture.reset();
    }

    void controls_data() {
        // The rows below must stream their values in this column order and with these types, and
        // controls() fetches them by the same names and types.
        QTest::addColumn<QString>("key");
        QTest::addColumn<QAccessible::Role>("role");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("states"); // "x" must be set, "!x" must be clear
        QTest::addColumn<int>("level");          // in the group tree; 0 elsewhere
        QTest::addColumn<QString>("parentName"); // of a tree item
        QTest::addColumn<int>("children");       // -1: not checked
        QTest::addColumn<QVariant>("value");     // invalid: no value interface expected
        QTest::addColumn<QString>("valueText");

        const QStringList none;
        // The 2 children are the two root groups. Child groups count under their own parent, not
        // here.
        QTest::newRow("group tree: a tree named in the interface language")
            << "tree" << QAccessible::Tree << "내 그룹" << none << 0 << "" << 2 << QVariant() << "";
        // For a root the expected parent name is the tree's own name, because its accessible
        // parent is the tree.
        QTest::newRow("root group with children: open branch, not selected")
            << "tree item:디자인팀" << QAccessible::TreeItem << "디자인팀"
            << QStringList{"selectable", "!selected", "expandable", "expanded", "focusable"} << 1
            << "내 그룹" << 2 << QVariant() << "";
        QTest::newRow("selected child group: selected state, level 2 under its parent")
            << "tree item:브랜딩 리뉴얼" << QAccessible::TreeItem << "브랜딩 리뉴얼"
            << QStringList{"selectable", "selected", "!expandable"} << 2 << "디자인팀" << 0
            << QVariant() << "";
        QTest::newRow("child of the second root")
            << "tree item:2024 제안서" << QAccessible::TreeItem << "2024 제안서"
            << QStringList{"!selected", "!expandable"} << 2 << "영업본부" << 0 << QVariant() << "";
        QTest::newRow("navigation entry shown: selected")
            << "nav:0" << QAccessible::Button << "공유폴더"
            << QStringList{"selectable", "selected", "focusable"} << 0 << "" << -1 << QVariant()
            << "";
        QTest::newRow("navigation entry not shown: not selected")
            << "nav:1" << QAccessible::Button << "작업기록"
            << QStringList{"selectable", "!selected"} << 0 << "" << -1 << QVariant() << "";
        // The name of a row joins the path, the ownership and local path, and the size with
        // commas, so one announcement carries the whole row. The 0 children are checked as well:
        // the row is a single element without parts to step into.
        QTest::newRow("own file, unticked: a check box, checkable, not checked")
            << "file:docs/report-final.pdf" << QAccessible::CheckBox
            << "docs/report-final.pdf, 내가 올린 동기화 파일 · "
               "/home/haneul/Documents/Ostrel/groups/group_2/docs/report-final.pdf, 4.2 MB"
            << QStringList{"checkable", "!checked", "!invisible"} << 0 << "" << 0 << QVariant()
            << "";
        QTest::newRow("own file, ticked: a check box, checked")
            << "file:brand/logo-primary.svg" << QAccessible::CheckBox
            << "brand/logo-primary.svg, 내가 올린 동기화 파일 · "
               "/home/haneul/Documents/Ostrel/groups/group_2/brand/logo-primary.svg, 18.0 KB"
            << QStringList{"checkable", "checked"} << 0 << "" << 0 << QVariant() << "";
        // Without ownership the role falls back to a list item, the ownership text drops out of
        // the name, and the two check states must be clear.
        QTest::newRow("another member's file: no check box")
            << "file:brand/palette.ase" << QAccessible::ListItem
            << "brand/palette.ase, /home/haneul/Documents/Ostrel/groups/group_2/brand/palette.ase, "
               "2.0 KB"
            << QStringList{"!checkable", "!checked"} << 0 << "" << 0 << QVariant() << "";
        QTest::newRow("file scrolled out of the list: not showing")
            << "file:README.txt" << QAccessible::ListItem
            << "README.txt, /home/haneul/Documents/Ostrel/groups/group_2/README.txt, 812 B"
            << QStringList{"invisible", "offscreen"} << 0 << "" << 0 << QVariant() << "";
        // QVariant(34) is valid, so this row demands a value interface, and the text must be the
        // same number with a percent sign. The empty QVariant() in other rows demands that there
        // is none.
        QTest::newRow("storage ring: value 34 of 100, its text")
            << "ring" << QAccessible::ProgressBar << "내 계정 용량" << QStringList{"readOnly"} << 0
            << "" << -1 << QVariant(34) << "34%";
        QTest::newRow("usage bar: the same share")
            << "usage bar" << QAccessible::ProgressBar << "내 계정 용량" << QStringList{"readOnly"}
            << 0 << "" << -1 << QVariant(34) << "34%";
        QTest::newRow("drop area: a button for the keyboard")
            << "drop area" << QAccessible::Button << "동기화할 파일을 여기에 끌어다 놓으세요."
            << QStringList{"focusable"} << 0 << "" << -1 << QVariant() << "";
    }

    void controls() {
        QFETCH(QString, key);
        QFETCH(QAccessible::Role, role);
        QFETCH(QString, name);
        QFETCH(QStringList, states);
        QFETCH(int, level);
        QFETCH(QString, parentName);
        QFETCH(int, children);
        QFETCH(QVariant, value);
        QFETCH(QString, valueText);

        shell();
        QAccessibleInterface* iface = control(key);
        // Comes before the other checks because they dereference the interface. A non-null
        // interface can still be invalid, which is how Qt reports that its object is gone.
        QVERIFY2(iface && iface->isValid(), qPrintable(key));
        QCOMPARE(iface->role(), role);
        QCOMPARE(iface->text(QAccessible::Name), name);
        // No English words and no repeated name in the description.
        QVERIFY2(iface->text(QAccessible::Description) != u"selected" &&
                     iface->text(QAccessible::Description) != name,
                 qPrintable(iface->text(QAccessible::Description)));
        // A copy taken once, so the expectations of a row are compared with the same moment.
        const QAccessible::State state = iface->state();
        for (const QString& expected : states) {
            // "!selected" gives set = false and bit = "selected", and passes when stateBit()
            // returns false. "selected" gives set = true and passes when it returns true.
            const bool set = !expected.startsWith(QLatin1Char('!'));
            const QString bit = set ? expected : expected.mid(1);
            QVERIFY2(stateBit(state, bit) == set, qPrintable(expected));
        }
        // Level 0 marks controls outside the group tree, for which the parent is not checked.
        if (level > 0) {
            QCOMPARE(treeLevel(iface), level);
            QCOMPARE(iface->parent()->text(QAccessible::Name), parentName);
            // The parent lists the item among its children, where the item says it is.
            QAccessibleInterface* parent = iface->parent();
            // Going up to the parent and back down must lead to the same interface. If
            // indexOfChild() and child() disagreed, a screen reader could move out of an item and
            // not find its way back.
            const int at = parent->indexOfChild(iface);
            QVERIFY(at >= 0);
            QCOMPARE(parent->child(at), iface);
        }
        // Zero is a real expectation and is compared; -1 skips the check.
        if (children >= 0)
            QCOMPARE(iface->childCount(), children);
        QAccessibleValueInterface* valueIface = iface->valueInterface();
        // Checked in both directions: a missing value interface fails for the ring and the bar,
        // and an unexpected one fails for the other controls.
        QCOMPARE(valueIface != nullptr, value.isValid());
        if (valueIface) {
            QCOMPARE(valueIface->currentValue().toInt(), value.toInt());
            QCOMPARE(valueIface->minimumValue().toInt(), 0);
            QCOMPARE(valueIface->maximumValue().toInt(), 100);
            QCOMPARE(iface->text(QAccessible::Value), valueText);
        }
    }

    // The tree's items are the tree's children, depth first, each exactly once.
    void treeStructureMatchesGroups() {
        shell();
        QAccessibleInterface* tree = control(QStringLiteral("tree"));
        QStringList walked;
        // A std::function so that the lambda can call itself through the captured reference. A
        // failed QCOMPARE inside returns from the lambda alone, so the walk may continue in the
        // outer calls, but the test is already marked as failed.
        std::function<void(QAccessibleInterface*, int)> walk = [&](QAccessibleInterface* node,
                                                                   int depth) {
            for (int index = 0; index < node->childCount(); ++index) {
                QAccessibleInterface* child = node->child(index);
                QCOMPARE(child->role(), QAccessible::TreeItem);
                QCOMPARE(child->parent(), node);
                // The dashes record the depth: a root is added as "디자인팀", its child as "-브랜딩 리뉴얼".
                // The final comparison thus covers order, nesting and duplicates at once.
                walked.append(QString(depth, QLatin1Char('-')) + child->text(QAccessible::Name));
                walk(child, depth + 1);
            }
        };
        walk(tree, 0);
        QCOMPARE(walked, (QStringList{"디자인팀", "-브랜딩 리뉴얼", "-웹사이트 개편", "영업본부",
                                      "-2024 제안서"}));
    }

    // Selecting another group moves the selected state; the description never says "selected".
    void selectionMovesSelectedState() {
        shell();
        QAccessibleInterface* before = control(QStringLiteral("tree item:브랜딩 리뉴얼"));
        QAccessibleInterface* after = control(QStringLiteral("tree item:영업본부"));
        QVERIFY(before->state().selected);
        // Id 4 must be 영업본부 in the sample data for the checks below. They read the interfaces
        // obtained before the change and don't wait, so the tree has to react within update() and
        // keep its item widgets.
        m_fixture->state->update([&] { m_fixture->state->groupId = 4; });
        QVERIFY(!before->state().selected);
        QVERIFY(after->state().selected);
        QVERIFY(after->text(QAccessible::Description).isEmpty());

        // Switches to another page, after which page() may no longer find the transfer page. The
        // remaining lookups use navigation keys, which go through the rail.
        m_shell->rail()->buttons().at(1)->click();
        QVERIFY(control(QStringLiteral("nav:1"))->state().selected);
        QVERIFY(!control(QStringLiteral("nav:0"))->state().selected);
    }

    // Ticking an own file from assistive technology is the same as Space on its row.
    void toggleActionTicksOwnFile() {
        shell();
        const QString path = QStringLiteral("docs/report-final.pdf");
        QAccessibleInterface* row = control(QStringLiteral("file:") + path);
        QAccessibleActionInterface* actions = row->actionInterface();
        QVERIFY(actions);
        // Exactly one action is allowed, so an extra one, such as a press action beside the
        // toggle, fails the test.
        QCOMPARE(actions->actionNames(), QStringList{QAccessibleActionInterface::toggleAction()});
        actions->doAction(QAccessibleActionInterface::toggleAction());
        // Checks the shared state first and then the row's own report, so that a tick which
        // changes just one of the two is caught.
        QVERIFY(m_fixture->state->selectedSyncedPaths.contains(path));
        QVERIFY(control(QStringLiteral("file:") + path)->state().checked);
        // While an operation runs, the rows are disabled and the action does nothing.
        m_fixture->state->update([&] { m_fixture->state->busy = true; });
        row = control(QStringLiteral("file:") + path);
        QVERIFY(row->state().disabled);
        row->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        // The first toggle ticked the file, so a toggle that wrongly went through would have
        // removed the path. Its presence shows that the action was ignored.
        QVERIFY(m_fixture->state->selectedSyncedPaths.contains(path));
    }

    // The ring and the bar report the account's share as the same whole percentage as the
    // ring's own text, at the edges too (a half, above the quota, no quota).
    void shareValueAtTheEdges_data() {
        // The share is rounded to a whole percentage and kept within 0 to 100. 1 of 200 is 0.5 and
        // gives 1; 1 of 201 is about 0.498 and gives 0; 2 of 3 is about 66.7 and gives 67; 5 of 4
        // would be 125 and gives 100. A quota of 0 gives 0, with no division possible.
        QTest::addColumn<qint64>("used");
        QTest::addColumn<qint64>("quota");
        QTest::addColumn<int>("percent");
        QTest::newRow("1 of 200: a half rounds up") << qint64(1) << qint64(200) << 1;
        QTest::newRow("1 of 201: below a half") << qint64(1) << qint64(201) << 0;
        QTest::newRow("2 of 3") << qint64(2) << qint64(3) << 67;
        QTest::newRow("above the quota") << qint64(5) << qint64(4) << 100;
        QTest::newRow("quota 0") << qint64(5) << qint64(0) << 0;
    }
    void shareValueAtTheEdges() {
        QFETCH(qint64, used);
        QFETCH(qint64, quota);
        QFETCH(int, percent);
        shell();
        // Both numbers change in one update, so the ring and the bar aren't asked to show a new
        // usage against the old quota.
        m_fixture->state->update([&] {
            m_fixture->state->accountUsedBytes = used;
            m_fixture->state->accountQuotaBytes = quota;
        });
        const QString text = QString::number(percent) + QStringLiteral("%");
        QCOMPARE(m_shell->rail()->gauge()->ring()->centerText(), text);
        for (const QString& key : {QStringLiteral("ring"), QStringLiteral("usage bar")}) {
            QAccessibleInterface* iface = control(key);
            QCOMPARE(iface->valueInterface()->currentValue().toInt(), percent);
            QCOMPARE(iface->text(QAccessible::Value), text);
        }
    }

    // The sync progress bar carries the share done as its value.
    void progressBarHasValue() {
        shell();
        SyncProgress progress;
        progress.phase = SyncProgress::Phase::Uploading;
        progress.filesDone = 1;
        progress.filesTotal = 4;
        progress.bytesDone = 250;
        progress.bytesTotal = 1000;
        m_fixture->state->update([&] { m_fixture->state->progress = progress; });
        QAccessibleInterface* bar = control(QStringLiteral("progress"));
        QCOMPARE(bar->role(), QAccessible::ProgressBar);
        QVERIFY(bar->valueInterface());
        // The value counts bytes, 250 of 1000, not files (1 of 4) and not a percentage (25).
        // Assistive technology can work out the share from the value and the maximum.
        QCOMPARE(bar->valueInterface()->currentValue().toInt(), 250);
        QCOMPARE(bar->valueInterface()->maximumValue().toInt(), 1000);
        QVERIFY(!bar->text(QAccessible::Name).isEmpty());
    }

    // Controls of the page scrolled out of its area are not showing; scrolled in, they are.
    void scrolledOutPageControlsAreNotShowing() {
        DesktopPageShell& s = shell();
        s.resize(1180, 420);
        QScrollArea* area = page()->scrollArea();
        // The resize reaches the scroll area through later events, so the range is polled. It must
        // exceed 400, close to the window's height, so that the drop area and the clear button
        // can't both be in view.
        QTRY_VERIFY(area->verticalScrollBar()->maximum() > 400);
        QAccessibleInterface* drop = control(QStringLiteral("drop area"));
        QAccessibleInterface* clear = control(QStringLiteral("button:clearSelectionButton"));
        QCOMPARE(clear->text(QAccessible::Name), QStringLiteral("선택 해제"));

        // The two interfaces were fetched before scrolling and are asked again after each move, so
        // their state has to be worked out on request rather than remembered.
        area->ensureWidgetVisible(page()->dropArea());
        QVERIFY(!drop->state().invisible);
        QVERIFY(clear->state().invisible);
        QVERIFY(clear->state().offscreen);

        area->ensureWidgetVisible(page()->fileList());
        QVERIFY(!clear->state().invisible);
        QVERIFY(!clear->state().offscreen);
        QVERIFY(drop->state().invisible);
    }

    // Items of the group tree scrolled out of the rail's area are not showing; scrolled back
    // in, they are.
    void scrolledOutTreeItemsAreNotShowing() {
        DesktopPageShell& s = shell();
        s.resize(1180, 640);
        QList<SyncGroup> many;
        for (int id = 1; id <= 30; ++id)
            many.append({id, QStringLiteral("그룹 %1").arg(id), 10 + id, std::nullopt});
        m_fixture->state->update([&] { m_fixture->state->groups = many; });
        // Waits for both the new items and a scroll range. Without the range the last item could
        // still be in view, and before the items exist the lookups below would have nothing to
        // find.
        QTRY_VERIFY(treeItem(QStringLiteral("그룹 30")) &&
                    s.rail()->scrollArea()->verticalScrollBar()->maximum() > 0);
        QAccessibleInterface* first = control(QStringLiteral("tree item:그룹 1"));
        QAccessibleInterface* last = control(QStringLiteral("tree item:그룹 30"));
        QVERIFY(!first->state().invisible);
        QVERIFY(last->state().invisible);
        QVERIFY(last->state().offscreen);
        // The list is long enough that showing group 30 pushes group 1 out, so the two states
        // swap.
        s.rail()->scrollArea()->ensureWidgetVisible(treeItem(QStringLiteral("그룹 30")));
        QVERIFY(!last->state().invisible);
        QVERIFY(first->state().invisible);
    }

    // The entries of the closed language menu are not showing; opened, they are.
    void closedLanguageMenuEntriesAreNotShowing() {
        AppLocale locale(QStringList{QStringLiteral("ko-KR")});
        Preferences preferences(std::make_shared<MemoryPreferencesStore>(),
                                std::make_shared<MemoryCredentialStore>());
        QWidget window;
        // Owned by the window, which is declared after the locale and the preferences and so is
        // destroyed, with the selector, before them.
        auto* selector = new LanguageSelector(locale, preferences, &window);
        window.resize(300, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* combo = selector->findChild<QComboBox*>();
        QAccessibleInterface* menu = QAccessible::queryAccessibleInterface(combo);
        QAccessibleInterface* list = nullptr;
        // Looks for the list by role instead of a fixed index, because a combo box can have other
        // accessible children as well.
        for (int index = 0; index < menu->childCount() && !list; ++index)
            if (menu->child(index)->role() == QAccessible::List)
                list = menu->child(index);
        QVERIFY(list);
        QCOMPARE(list->childCount(), 4);
        for (int index = 0; index < 4; ++index) {
            QVERIFY(list->child(index)->state().invisible);
            QVERIFY(list->child(index)->state().offscreen);
        }
        QCOMPARE(list->child(2)->text(QAccessible::Name), QStringLiteral("日本語"));
        combo->showPopup();
        QTRY_VERIFY(combo->view()->isVisible());
        QTRY_VERIFY(!list->child(0)->state().invisible);
        // Entry 0 is the selected one because the locale was created with ko-KR, so the Korean
        // entry must come first in the menu.
        QVERIFY(list->child(0)->state().selected);
        combo->hidePopup();
    }

    // The reset dialog is a modal dialog; the form behind it is disabled while it is open and
    // enabled again afterwards. Its fields say that they are required in the interface
    // language, without the "*".
    void resetDialogIsModalOverAnInactiveForm() {
        // A Japanese fixture, and below it strings built for the same language. The comparisons
        // would fail if a field took its name or its required text from another language.
        ScreenFixture fixture(QStringLiteral("ja-JP"));
        fixture.state->loggedIn = false;
        QWidget window;
        auto* login = new LoginPage(*fixture.state, fixture.locale, &window);
        login->resize(900, 700);
        window.resize(900, 700);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const AppStrings strings(QLocale(QStringLiteral("ja")));

        QLineEdit* password = login->card()->passwordField()->lineEdit();
        QAccessibleInterface* passwordIface = QAccessible::queryAccessibleInterface(password);
        QCOMPARE(passwordIface->text(QAccessible::Name), strings.password());
        QCOMPARE(passwordIface->text(QAccessible::Description), strings.requiredField());
        QVERIFY(!passwordIface->text(QAccessible::Name).contains(QLatin1Char('*')));
        QVERIFY(!passwordIface->state().disabled);

        // Text that assistive technology sets reaches the form, like typed text.
        QAccessibleInterface* loginId =
            QAccessible::queryAccessibleInterface(login->card()->loginIdField()->lineEdit());
        // Two routes are covered: inserting through the editable text interface, and replacing the
        // whole value with setText() below. Both must arrive in the controllers of the shared
        // state.
        loginId->editableTextInterface()->insertText(0, QStringLiteral("demo"));
        QCOMPARE(fixture.state->loginIdController->text(), QStringLiteral("demo"));
        passwordIface->setText(QAccessible::Value, QStringLiteral("secret"));
        QCOMPARE(fixture.state->passwordController->text(), QStringLiteral("secret"));

        auto* dialog = new PasswordResetDialog(&window, strings, QStringLiteral("demo"));
        // open() returns at once, unlike exec(), so the checks can run while the dialog is up. Its
        // parent is the window, which makes it block the login form there.
        dialog->open();
        QAccessibleInterface* dialogIface = QAccessible::queryAccessibleInterface(dialog);
        QCOMPARE(dialogIface->role(), QAccessible::Dialog);
        QCOMPARE(dialogIface->text(QAccessible::Name), strings.forgotPasswordTitle());
        QVERIFY(dialogIface->state().modal);
        QVERIFY(passwordIface->state().disabled);
        QAccessibleInterface* email =
            QAccessible::queryAccessibleInterface(dialog->emailField()->lineEdit());
        QCOMPARE(email->text(QAccessible::Name), strings.email());
        QCOMPARE(email->text(QAccessible::Description), strings.requiredField());
        // The visible label is checked too: its accessible name must be the plain field name, as
        // for the input itself.
        QCOMPARE(QAccessible::queryAccessibleInterface(dialog->emailField()->label())
                     ->text(QAccessible::Name),
                 strings.email());

        dialog->reject();
        QVERIFY(!passwordIface->state().disabled);
        // Deleted by hand on the normal path. If an earlier check leaves the function, the window
        // deletes the dialog as its child.
        delete dialog;
    }

    // A transient message is an alert (its appearance sends the Alert event).
    void transientMessageIsAnnounced() {
        Platform platform;
        platform.preferences = std::make_shared<MemoryPreferencesStore>();
        platform.credentials = std::make_shared<MemoryCredentialStore>();
        platform.http = std::make_shared<RecordingTransport>();
        platform.version = std::make_shared<CompiledVersionReader>();
        AppLocale locale(QStringList{QStringLiteral("ko-KR")});
        DesktopHome home(platform, locale);
        home.resize(900, 600);
        home.show();
        QVERIFY(QTest::qWaitForWindowExposed(&home));
        const QString text = QStringLiteral("로그인 실패: 서버에 연결할 수 없습니다.");
        home.showTransientMessage(text);
        // Found by object name among the children of the home window, so the message has to be a
        // descendant of it rather than a separate top-level widget.
        auto* message = home.findChild<QLabel*>(QStringLiteral("transientMessage"));
        QVERIFY(message);
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(message);
        QCOMPARE(iface->role(), QAccessible::AlertMessage);
        QCOMPARE(iface->text(QAccessible::Name), text);
        QVERIFY(!iface->state().invisible);
    }

    // The logos have names and the graphic role.
    void logosAreNamedGraphics() {
        ScreenFixture fixture;
        fixture.state->loggedIn = false;
        // Not shown, since role and name don't depend on visibility.
        LoginPage login(*fixture.state, fixture.locale);
        QAccessibleInterface* logo = QAccessible::queryAccessibleInterface(login.logo());
        QCOMPARE(logo->role(), QAccessible::Graphic);
        QCOMPARE(logo->text(QAccessible::Name), QStringLiteral("오스트렐"));
        // Gets no locale, yet its mark must carry the same Korean name as the logo on the login
        // page.
        DesktopNavBar bar;
        QAccessibleInterface* brand = QAccessible::queryAccessibleInterface(bar.brandMark());
        QCOMPARE(brand->role(), QAccessible::Graphic);
        QCOMPARE(brand->text(QAccessible::Name), QStringLiteral("오스트렐"));
    }
};

// Provides main() with a QApplication, which the widgets and the qApp use in initTestCase() need.
// The .moc include after it is required because a class with Q_OBJECT is defined in a source file.
QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
