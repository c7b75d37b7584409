// One run through the real window against the real devserver: sign in as the demo account, see
// the group tree, pick a group, drop a file on the drop area, sync now, see the file marked as
// the member's own, select it, delete it from the server after confirming, and read the lines
// on the activity page.
#include "desktop_home.h"

#include "components/desktop_rail.h"
#include "components/group_tree.h"
#include "components/group_tree_item.h"
#include "components/icon_view.h"
#include "components/info_row.h"
#include "components/inline_info.h"
#include "components/nav_button.h"
#include "components/panel.h"
#include "components/password_auth_card.h"
#include "components/platform_design.h"
#include "components/screen_style.h"
#include "components/storage_summary_cell.h"
#include "components/storage_summary_row.h"
#include "devserver_fixture.h"
#include "localization/app_locale.h"
#include "memory_stores.h"
#include "pages/file_drop_area.h"
#include "pages/history_page.h"
#include "pages/local_file_list_model.h"
#include "pages/local_file_list_view.h"
#include "pages/login_page.h"
#include "pages/page_shell.h"
#include "pages/path_field.h"
#include "pages/transfer_page.h"
#include "pages/transfer_panels.h"
#include "pages/usage_bar.h"
#include "platform/qt_http_transport.h"
#include "platform/sqlite_preferences_store.h"
#include "platform/version_reader.h"
#include "temp_home.h"
#include "theme.h"
#include "window_run.h"

#include <QApplication>
#include <QDialog>
#include <QDragEnterEvent>
#include <QFile>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QUrl>

using namespace ostrel;
using namespace ostrel::test;

namespace {
constexpr int kLimit = 20000; // ms for each step that talks to the server
} // namespace

// One long test instead of several, because each part starts from what the part before it left:
// the session, the chosen group, the file in its folder, the upload.
class TestSignedInFlow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { wrapPlatformDesign(*qApp, buildAppTheme(QLocale(QStringLiteral("ko")))); }

    void signInSyncSelectDeleteAndReadLog() {
        WindowRun run;
        // Nothing below can work without the server and the window, so a failed start ends the
        // test with the server's own message.
        QVERIFY2(run.start(), qPrintable(run.server.errorString()));
        const TempHome& home = run.home;
        DevServerFixture& server = run.server;
        DesktopHome* window = run.window.get();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        DesktopHomeState& state = window->state();

        // Sign in through the card.
        QTRY_VERIFY(window->findChild<LoginPage*>());
        // The address of the test's server must be in the state before the sign-in button is
        // pressed, as the sign-in is meant for that server.
        QTRY_COMPARE(state.apiBaseUrlController->text(), server.baseUrl());
        auto* card = window->findChild<LoginPage*>()->card();
        state.loginIdController->setText(QStringLiteral("demo"));
        state.passwordController->setText(QStringLiteral("demo-password"));
        QTest::mouseClick(card->primaryButton(), Qt::LeftButton);
        // Server steps get the longer limit, and run.failed() supplies the message when the time
        // is up.
        QTRY_VERIFY2_WITH_TIMEOUT(state.loggedIn, run.failed(), kLimit);

        // The group tree shows the demo groups.
        DesktopPageShell* shell = nullptr;
        // The search is repeated until the shell exists and leaves it in the variable; the
        // assignment inside the condition is intended.
        QTRY_VERIFY((shell = window->findChild<DesktopPageShell*>()) != nullptr);
        GroupTree* tree = shell->rail()->groupTree();
        QTRY_VERIFY2_WITH_TIMEOUT(tree->items().size() == 3, run.failed(), kLimit);
        GroupTreeItem* personal = nullptr;
        // Found by its name and not by its place, so the order of the demo groups doesn't matter.
        for (GroupTreeItem* item : tree->items())
            if (item->group().name == u"개인 보관함")
                personal = item;
        QVERIFY(personal);

        // Pick the group: its folder is prepared and registered.
        QTest::mouseClick(personal, Qt::LeftButton);
        QTRY_VERIFY(personal->isSelected());
        // The three parts are needed later: the path is dereferenced right below, the sync needs
        // the registered folder, and a busy state could still hold back the next command.
        QTRY_VERIFY2_WITH_TIMEOUT(state.localFolderPath && state.syncFolderId && !state.busy,
                                  run.failed(), kLimit);
        auto* page = qobject_cast<DesktopTransferPage*>(shell->selectedPage());
        QVERIFY(page);
        QTRY_COMPARE(page->folderPathField()->text(), *state.localFolderPath);

        // Drop a file from elsewhere on the drop area.
        const QString source = home.filePath(QStringLiteral("note-for-team.txt"));
        {
            // The block closes the file at its end, so its content is on disk before the drop.
            QFile file(source);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("shared through the drop area\n");
        }
        QMimeData mime;
        // The events keep only a pointer to the mime data, so it has to outlive both of them.
        mime.setUrls({QUrl::fromLocalFile(source)});
        const QPoint inside = page->dropArea()->rect().center();
        // A real drag enters before it drops, and the drop area's highlight depends on that order.
        // sendEvent() delivers at once, so draggingFiles can be checked on the next line.
        QDragEnterEvent enter(inside, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(page->dropArea(), &enter);
        QVERIFY(state.draggingFiles);
        QDropEvent drop(QPointF(inside), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(page->dropArea(), &drop);
        QVERIFY(!state.draggingFiles);
        LocalFileListModel* files = page->fileModel();
        const QString name = QStringLiteral("note-for-team.txt");
        QTRY_VERIFY2_WITH_TIMEOUT(files->rowOf(name) >= 0, run.failed(), kLimit);
        QVERIFY(QFile::exists(*state.localFolderPath + QLatin1Char('/') + name));
        // The file is listed but not yet the member's own, which makes the mark checked after the
        // sync proof of the upload.
        QVERIFY(!files->isOwn(files->rowOf(name)));

        // Sync now uploads it; the list marks it as the member's own.
        QTest::mouseClick(page->syncButton(), Qt::LeftButton);
        // The row is looked up again in each try, since a new scan can move it. The test for >= 0
        // comes first so that isOwn() isn't called with a row that doesn't exist.
        QTRY_VERIFY2_WITH_TIMEOUT(!state.busy && files->rowOf(name) >= 0 &&
                                      files->isOwn(files->rowOf(name)),
                                  run.failed(), kLimit);

        run.saveShot(QStringLiteral("e2e-after-sync"));

        // Select it with a tap on its row.
        LocalFileListView* list = page->fileList();
        const QModelIndex index = files->index(files->rowOf(name));
        // The row has to be scrolled into view before its rectangle is read, or the click could
        // land outside the visible part. visualRect() is in viewport coordinates, which is why the
        // click goes to the viewport.
        list->scrollTo(index);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).center());
        QVERIFY(state.selectedSyncedPaths.contains(name));
        QCOMPARE(page->deleteSelectedButton()->text(), QStringLiteral("선택 삭제 1개"));
        QVERIFY(page->deleteSelectedButton()->isEnabled());

        // Delete it from the server after confirming.
        QTest::mouseClick(page->deleteSelectedButton(), Qt::LeftButton);
        QDialog* dialog = nullptr;
        // The button's click has returned while the dialog is still open, so the test can wait for
        // it here and answer it itself.
        QTRY_VERIFY((dialog = window->findChild<QDialog*>(QStringLiteral("confirmDialog"))) &&
                    dialog->isVisible());
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("confirmYes")),
                          Qt::LeftButton);
        const QString deleted = QStringLiteral("선택 파일 서버 삭제 완료: 1개, 로컬 파일 유지");
        QTRY_VERIFY2_WITH_TIMEOUT(state.statusMessage == deleted, run.failed(), kLimit);
        // Waited for apart from the message, as the operation may end a little after its text
        // appears.
        QTRY_VERIFY(!state.busy);
        QVERIFY(state.selectedSyncedPaths.isEmpty());
        // The deletion is on the server alone: the local copy stays, and the file loses its mark
        // as the member's own.
        QVERIFY(QFile::exists(*state.localFolderPath + QLatin1Char('/') + name));
        QVERIFY(!files->isOwn(files->rowOf(name)));

        // The activity page lists what happened, newest first.
        QTest::mouseClick(shell->rail()->buttons().at(1), Qt::LeftButton);
        auto* history = qobject_cast<DesktopHistoryPage*>(shell->selectedPage());
        QVERIFY(history);
        const QList<QLabel*> lines = history->lineLabels();
        QVERIFY(!lines.isEmpty());
        // The line must end with two spaces and the same text as the status; what stands before
        // them is left open.
        QVERIFY(lines.first()->text().endsWith(QStringLiteral("  ") + deleted));
        QStringList texts;
        for (QLabel* line : lines)
            texts.append(line->text());
        // The lines are joined so that the drop's entry may stand anywhere in the log, and a
        // failure prints the whole log.
        QVERIFY2(
            texts.join(QLatin1Char('\n')).contains(QStringLiteral("드래그앤드롭 파일 추가: 1개")),
            qPrintable(texts.join(QLatin1Char('\n'))));
        run.saveShot(QStringLiteral("e2e-activity"));
    }
};

QTEST_MAIN(TestSignedInFlow)
#include "tst_signed_in_flow.moc"
