// One run through the real window against the real devserver with the keyboard alone: sign in,
// select another group in the tree with the arrow keys, add a file through the drop area's
// keyboard alternative, sync now, tick the own file with Space, delete it after the
// confirmation (Escape first answers no), switch the language to Chinese, and sign out. Every
// step is a key event sent to the focused window; Tab finds the controls.
#include "desktop_home.h"

#include "components/accessibility.h"
#include "components/account_footer.h"
#include "components/desktop_rail.h"
#include "components/desktop_title_bar.h"
#include "components/desktop_window_frame.h"
#include "components/group_tree.h"
#include "components/group_tree_item.h"
#include "components/language_selector.h"
#include "components/password_auth_card.h"
#include "components/password_field.h"
#include "components/platform_design.h"
#include "components/required_text_field.h"
#include "devserver_fixture.h"
#include "localization/app_locale.h"
#include "memory_stores.h"
#include "pages/file_drop_area.h"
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

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

using namespace ostrel;
using namespace ostrel::test;

namespace {

constexpr int kLimit = 20000; // ms for each step that talks to the server

// The file chooser of the drop area's keyboard alternative, answered from the test.
class ScriptedFilePicker : public FolderPicker {
public:
    QStringList files;
    int opened = 0;
    QCoro::Task<std::optional<QString>> pickDirectory(std::optional<QString>) override {
        co_return std::nullopt;
    }
    QCoro::Task<QStringList> pickFiles(std::optional<QString>) override {
        ++opened;
        co_return files;
    }
};

// A key pressed and released in the window that has the keyboard focus, as a keyboard does.
void key(Qt::Key code, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWindow* window = QGuiApplication::focusWindow();
    QVERIFY(window);
    QTest::keyClick(window, code, modifiers);
}

void type(const QString& text) {
    QWindow* window = QGuiApplication::focusWindow();
    QVERIFY(window);
    for (const QChar c : text)
        QTest::keyClick(window, c.toLatin1());
}

// Presses Tab until the focus satisfies `reached`; false after `limit` presses.
template <typename Predicate> bool tabUntil(Predicate reached, int limit = 120) {
    for (int press = 0; press < limit; ++press) {
        if (reached(QApplication::focusWidget()))
            return true;
        QTest::keyClick(QGuiApplication::focusWindow(), Qt::Key_Tab);
    }
    return reached(QApplication::focusWidget());
}

// After a dialog window closes, the window manager gives the keyboard back to the main window.
void regainKeyboard(QWidget* window) {
    if (QApplication::activeWindow() != window)
        QApplication::setActiveWindow(window);
    QVERIFY(QTest::qWaitForWindowActive(window));
}

bool tabTo(QWidget* target) {
    return tabUntil([target](QWidget* focus) { return focus == target; });
}

} // namespace

class TestKeyboardFlow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        wrapPlatformDesign(*qApp, buildAppTheme(QLocale(QStringLiteral("ko"))));
        installAccessibleInterfaces();
    }

    void signedInWorkWithKeysOnly() {
        auto picker = std::make_shared<ScriptedFilePicker>();
        WindowRun run;
        QVERIFY2(run.start(picker), qPrintable(run.server.errorString()));
        const TempHome& home = run.home;
        DevServerFixture& server = run.server;
        DesktopHome* window = run.window.get();
        QApplication::setActiveWindow(window);
        QVERIFY(QTest::qWaitForWindowActive(window));
        DesktopHomeState& state = window->state();

        // Sign in: the login id, the password, Enter.
        LoginPage* login = nullptr;
        QTRY_VERIFY((login = window->findChild<LoginPage*>()) != nullptr);
        QTRY_COMPARE(state.apiBaseUrlController->text(), server.baseUrl());
        PasswordAuthCard* card = login->card();
        QVERIFY(tabTo(card->loginIdField()->lineEdit()));
        type(QStringLiteral("demo"));
        QVERIFY(tabTo(card->passwordField()->lineEdit()));
        type(QStringLiteral("demo-password"));
        key(Qt::Key_Return);
        QTRY_VERIFY2_WITH_TIMEOUT(state.loggedIn, run.failed(), kLimit);

        DesktopPageShell* shell = nullptr;
        QTRY_VERIFY((shell = window->findChild<DesktopPageShell*>()) != nullptr);
        GroupTree* tree = shell->rail()->groupTree();
        QTRY_VERIFY2_WITH_TIMEOUT(tree->items().size() == 3 && state.groupId && !state.busy &&
                                      state.localFolderPath,
                                  run.failed(), kLimit);

        // Another group: Tab reaches the tree once, the arrows walk to 디자인, Enter selects it.
        const qint64 first = *state.groupId;
        GroupTreeItem* design = nullptr;
        for (GroupTreeItem* item : tree->items())
            if (item->group().name == u"디자인")
                design = item;
        QVERIFY(design);
        QVERIFY(design->group().id != first);
        QVERIFY(tabUntil([](QWidget* focus) { return qobject_cast<GroupTreeItem*>(focus); }));
        for (int step = 0; step < 3 && QApplication::focusWidget() != design; ++step)
            key(Qt::Key_Down);
        for (int step = 0; step < 3 && QApplication::focusWidget() != design; ++step)
            key(Qt::Key_Up);
        QCOMPARE(QApplication::focusWidget(), design);
        key(Qt::Key_Return);
        QTRY_VERIFY(design->isSelected());
        QTRY_VERIFY2_WITH_TIMEOUT(state.groupId == design->group().id && state.syncFolderId &&
                                      !state.busy,
                                  run.failed(), kLimit);
        auto* page = qobject_cast<DesktopTransferPage*>(shell->selectedPage());
        QVERIFY(page);
        QTRY_COMPARE(page->folderPathField()->text(), *state.localFolderPath);

        // Add a file: Enter on the drop area opens the file chooser; its file is imported.
        const QString source = home.filePath(QStringLiteral("keyboard-note.txt"));
        {
            QFile file(source);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("added without a mouse\n");
        }
        picker->files = {source};
        QVERIFY(tabTo(page->dropArea()));
        key(Qt::Key_Return);
        QCOMPARE(picker->opened, 1);
        const QString name = QStringLiteral("keyboard-note.txt");
        LocalFileListModel* files = page->fileModel();
        QTRY_VERIFY2_WITH_TIMEOUT(files->rowOf(name) >= 0, run.failed(), kLimit);

        // Sync now with Space on its button: the file becomes the member's own.
        QVERIFY(tabTo(page->syncButton()));
        key(Qt::Key_Space);
        QTRY_VERIFY2_WITH_TIMEOUT(!state.busy && files->rowOf(name) >= 0 &&
                                      files->isOwn(files->rowOf(name)),
                                  run.failed(), kLimit);

        // Tick it: into the list, the arrows to its row, Space.
        LocalFileListView* list = page->fileList();
        QVERIFY(tabTo(list));
        key(Qt::Key_Home);
        for (int step = 0;
             step < files->rowCount() && list->currentIndex().row() != files->rowOf(name); ++step)
            key(Qt::Key_Down);
        QCOMPARE(list->currentIndex().row(), files->rowOf(name));
        key(Qt::Key_Space);
        QTRY_VERIFY(state.selectedSyncedPaths.contains(name));
        QAccessibleInterface* row =
            QAccessible::queryAccessibleInterface(list)->child(files->rowOf(name));
        QVERIFY(row->state().checkable);
        QVERIFY(row->state().checked);
        QVERIFY(row->state().focused);
        run.saveShot(QStringLiteral("ko-file-list-selected"));

        // Delete: Escape in the confirmation answers no; Tab to the filled button and Space
        // deletes.
        QVERIFY(tabTo(page->deleteSelectedButton()));
        key(Qt::Key_Space);
        QPointer<QDialog> dialog;
        QTRY_VERIFY((dialog = window->findChild<QDialog*>(QStringLiteral("confirmDialog"))) &&
                    dialog->isVisible());
        QTRY_VERIFY(QApplication::focusWidget() && QApplication::focusWidget()->window() == dialog);
        key(Qt::Key_Escape);
        QTRY_VERIFY(!dialog || !dialog->isVisible());
        QTRY_VERIFY(!state.busy);
        regainKeyboard(window);
        QVERIFY(state.selectedSyncedPaths.contains(name));
        QVERIFY(files->isOwn(files->rowOf(name)));

        QTRY_VERIFY(page->deleteSelectedButton()->isEnabled());
        QVERIFY(tabTo(page->deleteSelectedButton()));
        key(Qt::Key_Space);
        QTRY_VERIFY((dialog = window->findChild<QDialog*>(QStringLiteral("confirmDialog"))) &&
                    dialog->isVisible());
        auto* yes = dialog->findChild<QPushButton*>(QStringLiteral("confirmYes"));
        QTRY_VERIFY(QApplication::focusWidget() && QApplication::focusWidget()->window() == dialog);
        QVERIFY(tabTo(yes));
        key(Qt::Key_Space);
        const QString deleted = QStringLiteral("선택 파일 서버 삭제 완료: 1개, 로컬 파일 유지");
        QTRY_VERIFY2_WITH_TIMEOUT(state.statusMessage == deleted, run.failed(), kLimit);
        QTRY_VERIFY(!state.busy);
        QVERIFY(QFile::exists(*state.localFolderPath + QLatin1Char('/') + name));
        QVERIFY(!files->isOwn(files->rowOf(name)));
        regainKeyboard(window);

        // Switch the language in the title bar's menu: End chooses its last entry, 中文.
        auto* menu = window->windowFrame()->titleBar()->languageSelector()->findChild<QComboBox*>();
        QVERIFY(menu);
        QVERIFY(tabTo(menu));
        key(Qt::Key_End);
        QTRY_COMPARE(page->syncButton()->text(), QStringLiteral("立即同步"));
        QCOMPARE(menu->currentText(), QStringLiteral("中文"));
        page->scrollArea()->ensureWidgetVisible(page->fileList());
        run.saveShot(QStringLiteral("zh-file-list"));

        // Sign out from the account footer.
        QVERIFY(tabTo(shell->rail()->footer()->signOutButton()));
        key(Qt::Key_Space);
        QTRY_VERIFY(!state.loggedIn);
        QTRY_VERIFY((login = window->findChild<LoginPage*>()) != nullptr);
        QVERIFY(tabTo(login->card()->passwordField()->lineEdit()));
        type(QStringLiteral("secret12"));
        run.saveShot(QStringLiteral("zh-sign-in"));
    }
};

QTEST_MAIN(TestKeyboardFlow)
#include "tst_keyboard_flow.moc"
