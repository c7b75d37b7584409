// The group tree: how the list becomes a tree (roots, order, broken and repeated links) and
// what the tree widget shows and reports.
#include "components/ellipsis_label.h"
#include "components/group_reload_button.h"
#include "components/group_tree.h"
#include "components/group_tree_item.h"
#include "components/group_tree_node.h"
#include "components/platform_design.h"
#include "localization/app_strings.h"
#include "theme.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using namespace ostrel;

namespace {

// Builds a group from the fields the tree tests need; the third field stays empty. Leaving out the
// parent makes the group a root.
SyncGroup group(qint64 id, const QString& name, std::optional<qint64> parent = std::nullopt) {
    return SyncGroup{id, name, std::nullopt, parent};
}

// "A(B,C),D": names with their children in brackets.
QString shape(const QList<GroupTreeNode>& nodes) {
    QStringList parts;
    for (const GroupTreeNode& node : nodes) {
        // Recurses only into nodes with children, so a leaf is written as its bare name and never
        // as "A()".
        parts.append(node.children.isEmpty() ? node.group.name
                                             : node.group.name + QLatin1Char('(') +
                                                   shape(node.children) + QLatin1Char(')'));
    }
    // An empty list joins to an empty string, which is what the "empty list" row expects.
    return parts.join(QLatin1Char(','));
}

} // namespace

// Lets whole group lists be used as a test data column; addColumn and QFETCH need the type in Qt's
// meta-type system.
Q_DECLARE_METATYPE(QList<ostrel::SyncGroup>)

class TestGroupTree : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { wrapPlatformDesign(*qApp, buildAppTheme(QLocale(QStringLiteral("ko")))); }

    void buildsTree_data() {
        QTest::addColumn<QList<SyncGroup>>("groups");
        QTest::addColumn<QString>("expected");

        QTest::newRow("empty list") << QList<SyncGroup>{} << QString();
        // The ids and names are out of order on purpose: sorting by either would give "A,B,C".
        QTest::newRow("flat list keeps its order")
            << QList<SyncGroup>{group(3, "C"), group(1, "A"), group(2, "B")} << "C,A,B";
        // B comes before its parent A, so linking each group only to parents already seen would
        // lose it or make it a root. A gets B and C in list order, and D goes under B.
        QTest::newRow("children under parents in list order, child listed first")
            << QList<SyncGroup>{group(2, "B", 1), group(1, "A"), group(3, "C", 1), group(4, "D", 2)}
            << "A(B(D),C)";
        // A names itself as parent. Taken literally it would hang below itself and never be
        // reached, so it counts as a root and still keeps its child B.
        QTest::newRow("parent is itself -> root")
            << QList<SyncGroup>{group(1, "A", 1), group(2, "B", 1)} << "A(B)";
        QTest::newRow("parent missing from the list -> root")
            << QList<SyncGroup>{group(1, "A", 99), group(2, "B")} << "A,B";
        // A and B name each other, so neither is a root and no walk from the roots reaches them.
        // Only C remains.
        QTest::newRow("circle without a root is not shown")
            << QList<SyncGroup>{group(1, "A", 2), group(2, "B", 1), group(3, "C")} << "C";
        // Both entries have id 1 and no parent. The later one supplies the name, and the id takes
        // up a single place among the roots.
        QTest::newRow("repeated id: the last group stands for it, once")
            << QList<SyncGroup>{group(1, "A"), group(1, "A2")} << "A2";
        // The first entry makes id 1 a root, and the last one supplies its name Z and also puts it
        // below Y. Walking down gives Z, then Y, then id 1 again, which is already shown, so the
        // walk ends there.
        QTest::newRow("repeated id bringing a node below itself stays finite")
            << QList<SyncGroup>{group(1, "X"), group(2, "Y", 1), group(1, "Z", 2)} << "Z(Y)";
        // C is listed under both A and B. A is walked first and takes it, so B ends up as a leaf.
        QTest::newRow("repeated id under two parents is shown at its first place")
            << QList<SyncGroup>{group(1, "A"), group(2, "B"), group(3, "C", 1), group(3, "C", 2)}
            << "A(C),B";
    }

    void buildsTree() {
        QFETCH(QList<SyncGroup>, groups);
        QFETCH(QString, expected);
        QCOMPARE(shape(buildGroupTree(groups)), expected);
    }

    // A long chain of repeated ids in diamonds would grow exponentially if nodes were shown once
    // per path; each is shown once.
    void repeatedIdsStayLinear() {
        QList<SyncGroup> groups{group(0, "n0")};
        // Each level adds a left and a right group below the previous node, then lists the next
        // node twice, once under each side. The number of paths doubles per level, reaching 2^40
        // at the last one.
        for (int level = 1; level <= 40; ++level) {
            groups.append(group(1000 + level, "left", level - 1));
            groups.append(group(2000 + level, "right", level - 1));
            groups.append(group(level, QStringLiteral("n%1").arg(level), 1000 + level));
            groups.append(group(level, QStringLiteral("n%1").arg(level), 2000 + level));
        }
        // The lambda calls itself through this variable, which needs a named std::function
        // captured by reference; an auto variable could not be used in its own initializer.
        std::function<int(const QList<GroupTreeNode>&)> count =
            [&](const QList<GroupTreeNode>& nodes) {
                int total = int(nodes.size());
                for (const GroupTreeNode& node : nodes)
                    total += count(node.children);
                return total;
            };
        // One node for n0 and three per level (left, right and the shared node) make 121, although
        // the list holds 161 entries.
        QCOMPARE(count(buildGroupTree(groups)), 1 + 40 * 3);
    }

    void showsPlaceholderOrTree_data() {
        QTest::addColumn<QList<SyncGroup>>("groups");
        QTest::addColumn<bool>("loading");
        QTest::addColumn<QString>("placeholder"); // empty: none shown
        QTest::addColumn<int>("items");

        // The expected placeholder texts come from the same string table as the widget's, so a
        // changed wording does not break these rows.
        const AppStrings ko(QLocale(QStringLiteral("ko")));
        QTest::newRow("no groups, loading")
            << QList<SyncGroup>{} << true << ko.loadingGroups() << 0;
        QTest::newRow("no groups, loaded") << QList<SyncGroup>{} << false << ko.noGroups() << 0;
        // B is nested below A, so the expected 2 covers items at all depths and not just the
        // roots.
        QTest::newRow("groups stay while a reload runs")
            << QList<SyncGroup>{group(1, "A"), group(2, "B", 1)} << true << QString() << 2;
    }

    void showsPlaceholderOrTree() {
        QFETCH(QList<SyncGroup>, groups);
        QFETCH(bool, loading);
        QFETCH(QString, placeholder);
        QFETCH(int, items);

        GroupTree tree;
        tree.retranslate(AppStrings(QLocale(QStringLiteral("ko"))));
        // The arguments after the groups are the selected id, the loading state and whether
        // reloading is available.
        tree.setGroups(groups, std::nullopt, loading, true);
        tree.resize(200, 300);
        // isVisible() is false for every child of a window that is not shown, so without this call
        // the placeholder check would fail for the rows that expect one.
        tree.show();
        QCOMPARE(tree.placeholder()->isVisible(), !placeholder.isEmpty());
        if (!placeholder.isEmpty())
            QCOMPARE(tree.placeholder()->text(), placeholder);
        QCOMPARE(int(tree.items().size()), items);
        // The button follows the loading flag even when groups are listed and no placeholder tells
        // of the reload.
        QCOMPARE(tree.reloadButton()->isLoading(), loading);
        QCOMPARE(tree.heading()->text(), QStringLiteral("내 그룹"));
        QCOMPARE(tree.reloadButton()->toolTip(), QStringLiteral("내 그룹 불러오기"));
    }

    void itemsShowDepthSelectionAndMarkers() {
        GroupTree tree;
        tree.retranslate(AppStrings(QLocale(QStringLiteral("ko"))));
        // A chain A > B > C with B selected, giving one item at each of the depths 0, 1 and 2.
        tree.setGroups({group(1, "A"), group(2, "B", 1), group(3, "C", 2)}, 2, false, true);
        const QList<GroupTreeItem*> items = tree.items();
        QCOMPARE(items.size(), 3);
        QCOMPARE(items.at(0)->depth(), 0);
        QCOMPARE(items.at(2)->depth(), 2);
        // C lies two levels below A, so 28 is the indent of two steps together.
        QCOMPARE(items.at(2)->contentIndent() - items.at(0)->contentIndent(), 28);
        QVERIFY(items.at(0)->hasChildren());
        QVERIFY(!items.at(2)->hasChildren());
        QVERIFY(!items.at(0)->isSelected());
        QVERIFY(items.at(1)->isSelected());

        // A new selection restyles the same items; the list is not rebuilt.
        tree.setGroups({group(1, "A"), group(2, "B", 1), group(3, "C", 2)}, 3, false, true);
        // Compares pointers, so it holds only if the very same item objects are kept in the same
        // order. The two checks below read through the old pointers and would be invalid after a
        // rebuild.
        QCOMPARE(tree.items(), items);
        QVERIFY(!items.at(1)->isSelected());
        QVERIFY(items.at(2)->isSelected());
    }

    void pressesReportGroupAndReload() {
        GroupTree tree;
        tree.retranslate(AppStrings(QLocale(QStringLiteral("ko"))));
        // Group 1 is selected and the last argument is false, so the reload button starts without
        // an action.
        tree.setGroups({group(1, "A"), group(2, "B", 1)}, 1, false, false);
        tree.resize(200, 200);
        tree.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tree));
        QSignalSpy selected(&tree, &GroupTree::groupSelected);
        QSignalSpy reload(&tree, &GroupTree::reloadRequested);

        QTest::mouseClick(tree.items().at(1), Qt::LeftButton);
        QCOMPARE(selected.size(), 1);
        // The spy stores signal arguments as QVariant; the first argument of the first signal is
        // the pressed group.
        QCOMPARE(selected.at(0).at(0).value<SyncGroup>().id, 2);
        // The selected group answers a press too.
        QTest::mouseClick(tree.items().at(0), Qt::LeftButton);
        QCOMPARE(selected.size(), 2);

        // Without a reload action the button is disabled and ignores presses.
        QVERIFY(!tree.reloadButton()->isEnabled());
        QTest::mouseClick(tree.reloadButton(), Qt::LeftButton);
        QCOMPARE(reload.size(), 0);
        // The same groups again, now with reloading available. The click that counted nothing
        // before must now count once, which shows that the disabled state was what held it back.
        tree.setGroups({group(1, "A"), group(2, "B", 1)}, 1, false, true);
        QTest::mouseClick(tree.reloadButton(), Qt::LeftButton);
        QCOMPARE(reload.size(), 1);
    }

    // From the keyboard: one tab stop (the selected group), arrows move the focus through the
    // tree without selecting, Enter, Return and Space select the group with the focus.
    void keyboardMovesAndSelects_data() {
        // The keys are sent one after another, starting with the focus on B in the tree A(B,C),D.
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<QString>("focused");
        QTest::addColumn<qint64>("selectedId"); // 0: nothing selected

        using L = QList<int>;
        QTest::newRow("Down moves without selecting") << L{Qt::Key_Down} << "C" << qint64(0);
        // From B the focus goes to C and then to D, so Down follows the displayed order and leaves
        // A's children for the next root.
        QTest::newRow("Down, Down, Enter selects the root D")
            << L{Qt::Key_Down, Qt::Key_Down, Qt::Key_Return} << "D" << qint64(4);
        // The third Down has no group to go to. The focus stays on D without wrapping round to A,
        // and Space then selects D.
        QTest::newRow("Down stops at the last group")
            << L{Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Space} << "D" << qint64(4);
        QTest::newRow("Up, Space selects the parent A")
            << L{Qt::Key_Up, Qt::Key_Space} << "A" << qint64(1);
        QTest::newRow("Left goes to the parent") << L{Qt::Key_Left} << "A" << qint64(0);
        // B has no children, so Home first moves to A, from where Right enters B. Key_Enter is the
        // keypad key; Key_Return in the row above is the main one.
        QTest::newRow("Right goes to the first child")
            << L{Qt::Key_Home, Qt::Key_Right, Qt::Key_Enter} << "B" << qint64(2);
        QTest::newRow("End, Enter selects the last")
            << L{Qt::Key_End, Qt::Key_Enter} << "D" << qint64(4);
    }

    void keyboardMovesAndSelects() {
        QFETCH(QList<int>, keys);
        QFETCH(QString, focused);
        QFETCH(qint64, selectedId);

        // The window owns the buttons, the tree and the layout, and deletes them when it goes out
        // of scope.
        QWidget window;
        auto* before = new QPushButton(QStringLiteral("before"), &window);
        auto* tree = new GroupTree(&window);
        auto* after = new QPushButton(QStringLiteral("after"), &window);
        auto* column = new QVBoxLayout(&window);
        column->addWidget(before);
        column->addWidget(tree);
        column->addWidget(after);
        tree->retranslate(AppStrings(QLocale(QStringLiteral("ko"))));
        // A(B, C), D with B selected.
        tree->setGroups({group(1, "A"), group(2, "B", 1), group(3, "C", 1), group(4, "D")}, 2,
                        false, false);
        window.show();
        // Keyboard focus exists only in an active window. Otherwise focusWidget() could return
        // null and the key clicks below would have no receiver.
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QSignalSpy selected(tree, &GroupTree::groupSelected);

        // The tree is one stop between its neighbours, at the selected group.
        before->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        // The cast gives null if Tab landed on something other than a group item, and QVERIFY then
        // ends the test before the pointer is used.
        auto* item = qobject_cast<GroupTreeItem*>(QApplication::focusWidget());
        QVERIFY(item);
        QCOMPARE(item->group().name, QStringLiteral("B"));

        // The focus widget is looked up anew for each key because an arrow key may have moved the
        // focus to another item.
        for (const int key : keys)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
        item = qobject_cast<GroupTreeItem*>(QApplication::focusWidget());
        QVERIFY(item);
        QCOMPARE(item->group().name, focused);
        // Rows that only move expect no signal at all; the others expect exactly one, so neither
        // an arrow key nor the initial Tab may select anything.
        QCOMPARE(selected.size(), selectedId ? 1 : 0);
        // In the rows without a selection the spy is empty, and reading its first entry would be
        // out of range.
        if (selectedId)
            QCOMPARE(selected.at(0).at(0).value<SyncGroup>().id, selectedId);

        // Tab leaves the tree for the next control at once.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        // A single Tab reaches the button from whichever item has the focus, even from A with
        // three more items below it, so the items are not separate tab stops.
        QCOMPARE(QApplication::focusWidget(), after);
    }
};

// Supplies main() with the application object and runs the private slots, each test once per row
// of its _data function if it has one.
QTEST_MAIN(TestGroupTree)
#include "tst_group_tree.moc"
