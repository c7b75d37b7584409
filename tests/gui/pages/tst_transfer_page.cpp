// The shared-folder page: command labels and enabling, the 980 breakpoint, byte texts, the
// drop area as a drop target, the progress line, and the file list's rows and exact updates.
#include "app_config.h"
#include "cancellation.h"
#include "screen_fixture.h"
#include "temp_home.h"

#include "components/ellipsis_label.h"
#include "components/icon_view.h"
#include "components/info_row.h"
#include "components/latin_punctuation.h"
#include "components/panel.h"
#include "components/platform_design.h"
#include "components/screen_style.h"
#include "components/storage_summary_cell.h"
#include "components/storage_summary_row.h"
#include "components/toggle_switch.h"
#include "pages/file_drop_area.h"
#include "pages/local_file_delegate.h"
#include "pages/local_file_list_model.h"
#include "pages/local_file_list_view.h"
#include "pages/page_shell.h"
#include "pages/path_field.h"
#include "pages/transfer_page.h"
#include "pages/transfer_panels.h"
#include "pages/usage_bar.h"
#include "storage/storage_usage.h"
#include "sync/auto_sync_settings.h"
#include "theme.h"

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QApplication>
#include <QDragEnterEvent>
#include <QElapsedTimer>
#include <QLabel>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QVariantAnimation>

using namespace ostrel;
using namespace ostrel::test;

namespace {

// Root handed to fileEntry for the generated entries. The assertions on those entries look at
// relative paths and sizes, so the folder does not have to exist on disk.
const QString kFolder = QStringLiteral("/data/group");

// Builds entries whose number, position and size agree: entry 500 is "dir/file-500.txt" with 500
// bytes. The large-folder test relies on this when it expects row 500 and when it gives row 70000
// a size of 1, which is then a real change.
QList<LocalFileEntry> files(int count) {
    QList<LocalFileEntry> result;
    result.reserve(count);
    for (int index = 0; index < count; ++index)
        result.append(fileEntry(kFolder, QStringLiteral("dir/file-%1.txt").arg(index), index));
    return result;
}

// Every signal of a model, recorded by name.
struct ModelSignals {
    // The spies start counting at construction, so build this after the model's first load;
    // otherwise that load appears in the summary too.
    QSignalSpy reset, inserted, removed, moved, changed;
    explicit ModelSignals(QAbstractItemModel* model)
        : reset(model, &QAbstractItemModel::modelReset),
          inserted(model, &QAbstractItemModel::rowsInserted),
          removed(model, &QAbstractItemModel::rowsRemoved),
          moved(model, &QAbstractItemModel::rowsMoved),
          changed(model, &QAbstractItemModel::dataChanged) {}
    // "inserted 0-0, changed 3-3", in the order of the kinds.
    QString summary() const {
        // The text is grouped by kind and not by time. "removed 2-2, inserted 2-2" does not tell
        // which signal came first; within one kind the order of emission is kept.
        QStringList parts;
        // A negative column means the argument is a QModelIndex, as in dataChanged, and the row is
        // taken from it. Otherwise the column holds a plain int: rowsInserted and rowsRemoved
        // carry the parent first, then the first and last row at 1 and 2.
        auto rows = [&](const QSignalSpy& spy, const char* name, int firstArg, int lastArg) {
            for (const QList<QVariant>& args : spy) {
                const int first =
                    firstArg < 0 ? args.at(0).toModelIndex().row() : args.at(firstArg).toInt();
                const int last =
                    lastArg < 0 ? args.at(1).toModelIndex().row() : args.at(lastArg).toInt();
                parts.append(
                    QStringLiteral("%1 %2-%3").arg(QLatin1String(name)).arg(first).arg(last));
            }
        };
        if (!reset.isEmpty())
            parts.append(QStringLiteral("reset"));
        rows(removed, "removed", 1, 2);
        rows(inserted, "inserted", 1, 2);
        // rowsMoved carries parent, first, last, destination parent and destination row, hence
        // columns 1 and 4. The last row at column 2 is left out, so the text gives just the start
        // of a moved block.
        for (const QList<QVariant>& args : moved)
            parts.append(
                QStringLiteral("moved %1->%2").arg(args.at(1).toInt()).arg(args.at(4).toInt()));
        rows(changed, "changed", -1, -1);
        return parts.join(QStringLiteral(", "));
    }
};

// Reads the order back through the model's public rows, so a test can compare the final content
// separately from the signals that led to it.
QStringList paths(const LocalFileListModel& model) {
    QStringList result;
    for (int row = 0; row < model.rowCount(); ++row)
        result.append(model.entryAt(row).relativePath);
    return result;
}

} // namespace

// Qt Test runs a slot once per row of its _data function and calls cleanup() after each run. Tests
// that need the window call page() themselves; those for plain functions or the bare model skip it
// and leave both pointers null.
class TestTransferPage : public QObject {
    Q_OBJECT

    std::unique_ptr<ScreenFixture> m_fixture;
    // Declared after the fixture so that it is destroyed first: the page is built on a reference
    // to the fixture's state.
    std::unique_ptr<DesktopTransferPage> m_page;

    // Builds a fresh sample state and a shown page on it. Use it once per test run: the page has
    // to go before the fixture it refers to, and cleanup() does that between runs. Tests that need
    // a certain layout width or no scroll bar pass their own size.
    DesktopTransferPage& page(int width = 980, int height = 1400) {
        m_fixture = std::make_unique<ScreenFixture>();
        m_fixture->fillSample();
        m_page = std::make_unique<DesktopTransferPage>(*m_fixture->state, m_fixture->locale);
        m_page->resize(width, height);
        m_page->show();
        // A warning and not QVERIFY, because that macro leaves the function with a bare return and
        // this one must return a reference.
        if (!QTest::qWaitForWindowExposed(m_page.get()))
            qWarning("page not exposed");
        return *m_page;
    }
    // Dereferences the fixture, so it is valid only after page() has run in the same test.
    DesktopHomeState& state() { return *m_fixture->state; }

private slots:
    // Runs once before any test, so the style and theme are in place before the first page is
    // built.
    void initTestCase() { wrapPlatformDesign(*qApp, buildAppTheme(QLocale(QStringLiteral("ko")))); }

    // Runs after failed tests as well. The picture has to be taken while the page still exists,
    // and m_page is null in tests that never built one.
    void cleanup() {
        if (QTest::currentTestFailed() && m_page)
            qWarning() << "screen:"
                       << saveGrab(*m_page, QString::fromLatin1(QTest::currentTestFunction()));
        // Page first, then the fixture with the state the page refers to.
        m_page.reset();
        m_fixture.reset();
    }

    // The unit changes at powers of 1024. B has no decimals, KB and MB have one and GB has two, so
    // 5905580032 / 1073741824 reads "5.50 GB".
    void formatBytes_data() {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << qint64(0) << "0 B";
        QTest::newRow("1023") << qint64(1023) << "1023 B";
        QTest::newRow("1024") << qint64(1024) << "1.0 KB";
        QTest::newRow("1536") << qint64(1536) << "1.5 KB";
        // The unit is chosen from the byte count before rounding: 1048575 / 1024 is about
        // 1023.999, which rounds to 1024.0 but is still below the MB limit. The row for 1073741823
        // repeats this at the GB limit.
        QTest::newRow("1048575 stays KB") << qint64(1048575) << "1024.0 KB";
        QTest::newRow("1048576") << qint64(1048576) << "1.0 MB";
        QTest::newRow("1073741823 stays MB") << qint64(1073741823) << "1024.0 MB";
        QTest::newRow("1073741824: two decimals") << qint64(1073741824) << "1.00 GB";
        QTest::newRow("5.5 GB") << qint64(5905580032) << "5.50 GB";
    }

    void formatBytes() {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        // The namespace is required: inside the class the plain name finds this slot and hides the
        // free function.
        QCOMPARE(ostrel::formatBytes(bytes), text);
    }

    // Each row varies one condition against an idle owner with a group. Busy disables everything
    // but the folder change, a missing group leaves sync and download on, the role decides the
    // clean-up, and the selection decides delete and clear.
    void commands_data() {
        QTest::addColumn<bool>("busy");
        QTest::addColumn<bool>("groupSelected");
        QTest::addColumn<QString>("role");
        // At most 2, since the test takes the selected paths from a list of two.
        QTest::addColumn<int>("selected");
        // change folder, sync, download, clean server, delete selected, clear selection
        QTest::addColumn<QString>("enabled"); // "+" enabled, "-" disabled, "." hidden
        QTest::addColumn<QString>("syncText");

        QTest::newRow("idle owner with a selection") << false << true << "owner" << 2 << "+++++ +"
                                                     << "지금 동기화";
        QTest::newRow("busy: only change folder stays") << true << true << "owner" << 2 << "+---- -"
                                                        << "동기화 중";
        QTest::newRow("no group: change folder off, sync and download on")
            << false << false << "owner" << 0 << "-++-- ."
            << "지금 동기화";
        QTest::newRow("role without clean-up") << false << true << "member" << 1 << "+++-+ +"
                                               << "지금 동기화";
        QTest::newRow("Admin in capitals with blanks may clean")
            << false << true << " Admin " << 1 << "+++++ +"
            << "지금 동기화";
        // Manager is another role that may clean the server, so this row has "+" in the fourth
        // place although nothing is selected.
        QTest::newRow("empty selection: delete off, clear hidden")
            << false << true << "manager" << 0 << "++++- ."
            << "지금 동기화";
    }

    void commands() {
        QFETCH(bool, busy);
        QFETCH(bool, groupSelected);
        QFETCH(QString, role);
        QFETCH(int, selected);
        QFETCH(QString, enabled);
        QFETCH(QString, syncText);

        DesktopTransferPage& p = page();
        state().update([&] {
            state().busy = busy;
            // 42 is the signed-in member's own id in the sample, which is why this role decides
            // what the clean-up button allows.
            state().groupMembers = {{42, role}};
            if (!groupSelected) {
                // As after loading the settings of no group.
                state().groupId.reset();
                // The folder has to go along with the group; the path texts checked at the end of
                // the test depend on that.
                state().localFolderPath.reset();
                state().groupMembers.clear();
            }
            // The sample starts with a file already selected, which would make every count here
            // one too high.
            state().selectedSyncedPaths.clear();
            const QStringList own{QStringLiteral("docs/report-final.pdf"),
                                  QStringLiteral("brand/logo-primary.svg")};
            for (int i = 0; i < selected; ++i)
                state().selectedSyncedPaths.insert(own.at(i));
        });
        // Visibility is tested first so that a hidden button reads "." whatever its enabled flag
        // says. isVisible() is true only when the ancestors are shown too, so this works on a
        // shown page.
        auto look = [](QPushButton* b) {
            return !b->isVisible()  ? QLatin1Char('.')
                   : b->isEnabled() ? QLatin1Char('+')
                                    : QLatin1Char('-');
        };
        QString actual;
        // The order must match the characters of the expected text; the clear command follows
        // after the blank.
        for (QPushButton* b : {p.changeFolderButton(), p.syncButton(), p.downloadButton(),
                               p.cleanServerButton(), p.deleteSelectedButton()})
            actual += look(b);
        actual += QLatin1Char(' ');
        actual += look(p.clearSelectionButton());
        QCOMPARE(actual, enabled);
        QCOMPARE(p.syncButton()->text(), syncText);
        // The count is part of the label even at zero, so the disabled button reads "선택 삭제 0개".
        QCOMPARE(p.deleteSelectedButton()->text(), QStringLiteral("선택 삭제 %1개").arg(selected));
        // The list follows the busy flag alone; a missing group or an empty selection does not
        // switch it off.
        QCOMPARE(p.fileModel()->isInteractive(), !busy);
        // Without a folder the path field shows the catalogue's text for that case, and the drop
        // area repeats the same text.
        if (!groupSelected) {
            QCOMPARE(p.folderPathField()->text(),
                     AppStrings(QLocale(QStringLiteral("ko"))).folderPrepared());
            QCOMPARE(p.dropArea()->pathLabel()->text(), p.folderPathField()->text());
        }
    }

    // Pressing a guarded command runs it under the busy guard: the page turns busy at once.
    void syncCommandRunsUnderTheBusyGuard() {
        DesktopTransferPage& p = page();
        // Attached after the page is built, so changes made while filling the sample are not
        // counted.
        QSignalSpy changes(&state(), &DesktopHomeState::changed);
        QTest::mouseClick(p.syncButton(), Qt::LeftButton);
        // Checked without waiting: the state has to report a change during the click itself,
        // before the command's later work.
        QVERIFY(!changes.isEmpty());
        // Waits for the guard to be released, so no run is left behind when cleanup() destroys the
        // page and the state.
        QTRY_VERIFY(!state().busy);
        // Shows that the click started real work and did not merely set and clear the busy flag.
        QVERIFY(!m_fixture->transport->requests.isEmpty());
    }

    // The automatic-sync switch: a check box to assistive technology with the catalogue's name,
    // turned by the keyboard, stored for the group, and following the state when another group
    // is shown.
    void autoSyncSwitch() {
        DesktopTransferPage& p = page();
        ToggleSwitch* toggle = p.autoSyncSwitch();
        QVERIFY(toggle->isVisible());
        QVERIFY(!toggle->isChecked()); // off by default
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(toggle);
        QVERIFY(accessible);
        QCOMPARE(accessible->role(), QAccessible::CheckBox);
        QCOMPARE(accessible->text(QAccessible::Name),
                 QStringLiteral("이 폴더를 자동으로 동기화 상태로 유지"));
        QVERIFY(accessible->state().checkable);
        QVERIFY(!accessible->state().checked);

        toggle->setFocus();
        QTest::keyClick(toggle, Qt::Key_Space);
        // The press may need turns of the event loop before it reaches the state, hence the retry.
        // After that the switch and its accessible state have to agree at once.
        QTRY_VERIFY(state().autoSyncEnabled);
        QVERIFY(toggle->isChecked());
        QVERIFY(accessible->state().checked);
        // The setting is kept as text under one key for the groups. The same text is expected
        // again after the change to group 3.
        QCOMPARE(m_fixture->memoryStore->getString(autoSyncGroupsKey()), QStringLiteral("2"));

        // Another group whose switch is off: the page follows without turning anything.
        state().update([&] {
            // Both values change in one update, so the page never shows the new group with the old
            // group's setting.
            state().groupId = 3;
            state().autoSyncEnabled = false;
        });
        // Setting the switch from the state must not count as a press by the user. If it did,
        // group 3 being off would be written out and the stored text would change.
        QVERIFY(!toggle->isChecked());
        QCOMPARE(m_fixture->memoryStore->getString(autoSyncGroupsKey()), QStringLiteral("2"));

        // Without a group there is nothing to store the setting for, so the switch is disabled.
        state().update([&] { state().groupId.reset(); });
        QVERIFY(!toggle->isEnabled());
    }

    // The program's two settings beside the switch: check boxes to assistive technology with the
    // catalogue's names, turned by the keyboard; notifications are stored off, start at login
    // writes the login entry in the home's configuration and removes it.
    void programSettingsSwitches() {
        // Created before the page, so the login entry is looked up and written under the temporary
        // home from the start.
        TempHome home;
        QVERIFY(home.isValid());
        DesktopTransferPage& p = page();
        ToggleSwitch* notifications = p.notificationsSwitch();
        ToggleSwitch* atLogin = p.startAtLoginSwitch();
        QVERIFY(notifications->isVisible() && atLogin->isVisible());
        QVERIFY(notifications->isChecked()); // on by default
        QVERIFY(!atLogin->isChecked());
        // Both switches go through the same checks, so a missing name or role on either one fails
        // here.
        for (auto [toggle, name] : {std::pair{notifications, QStringLiteral("알림 표시")},
                                    std::pair{atLogin, QStringLiteral("로그인할 때 시작")}}) {
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(toggle);
            QVERIFY(accessible);
            QCOMPARE(accessible->role(), QAccessible::CheckBox);
            QCOMPARE(accessible->text(QAccessible::Name), name);
            QVERIFY(accessible->state().checkable);
            // Tested as a bit because a policy such as StrongFocus contains TabFocus together with
            // click focus.
            QVERIFY(toggle->focusPolicy() & Qt::TabFocus);
        }

        notifications->setFocus();
        QTest::keyClick(notifications, Qt::Key_Space);
        QTRY_VERIFY(!state().notificationsEnabled);
        // A missing value falls back to true and fails the comparison, so this passes only when
        // false was really written.
        QCOMPARE(
            m_fixture->memoryStore->getBool(QStringLiteral("notifications_enabled")).value_or(true),
            false);

        // The entry is named after the application id, in the autostart folder where desktop
        // sessions look for programs to start at login.
        const QString entry =
            home.filePath(QStringLiteral(".config/autostart/") + QString::fromUtf8(config::appId) +
                          QStringLiteral(".desktop"));
        atLogin->setFocus();
        QTest::keyClick(atLogin, Qt::Key_Space);
        // No retry here, unlike the notification switch: the state, the switch and the file are
        // expected to be up to date when the key press returns.
        QVERIFY(state().startAtLogin);
        QVERIFY(atLogin->isChecked());
        QVERIFY(QFile::exists(entry));
        // The second press must delete the file; an entry left behind with changed content would
        // fail the last check.
        QTest::keyClick(atLogin, Qt::Key_Space);
        QVERIFY(!state().startAtLogin);
        QVERIFY(!QFile::exists(entry));
    }

    // The expected texts come from the sample: six local files, five synchronised ones and the
    // account's own usage, which has its own count of 128 files.
    void figures() {
        DesktopTransferPage& p = page();
        const QList<StorageSummaryCell*> cells = p.storageSummary()->cells();
        QCOMPARE(cells.size(), 2);
        QCOMPARE(cells.at(0)->labelWidget()->text(), QStringLiteral("로컬 용량"));
        QCOMPARE(cells.at(0)->valueWidget()->text(), QStringLiteral("9.4 MB · 6개"));
        QCOMPARE(cells.at(1)->valueWidget()->text(), QStringLiteral("9.4 MB · 5개"));
        QCOMPARE(p.accountRow()->valueWidget()->text(),
                 QStringLiteral("348.0 MB / 1.00 GB · 128개"));
        QCOMPARE(p.fileCountLabel()->text(), QStringLiteral("파일 6개"));

        // With a quota of zero there is nothing to divide by, and the bar has to read empty.
        state().update([this] { state().accountQuotaBytes = 0; });
        QCOMPARE(p.usageBar()->fraction(), 0.0);
        state().update([this] {
            // 500 of 100 bytes would be a fraction of 5; the bar stops at 1.0.
            state().accountQuotaBytes = 100;
            state().accountUsedBytes = 500;
        });
        QCOMPARE(p.usageBar()->fraction(), 1.0);
    }

    void panelsSideBySideFrom980_data() {
        // The width left for the two panels, not the width of the page. The test adds the frame's
        // margins on both sides to get the page width.
        QTest::addColumn<int>("available");
        QTest::addColumn<bool>("sideBySide");
        QTest::newRow("979: stacked") << 979 << false;
        QTest::newRow("980: side by side") << 980 << true;
    }

    void panelsSideBySideFrom980() {
        QFETCH(int, available);
        QFETCH(bool, sideBySide);
        // The page frame's margins come off the page width; the page is tall enough to need no
        // scroll bar.
        DesktopTransferPage& p = page(available + 2 * DesktopPageShell::kPageMargin, 2400);
        // The layout may settle after the window is shown, so the width is polled. Once it is
        // right, the arrangement is checked for exactly the width the row names.
        QTRY_COMPARE(p.panels()->width(), available);
        QCOMPARE(p.panels()->isSideBySide(), sideBySide);
        const QRect add = p.addFilesPanel()->geometry();
        const QRect folder = p.folderPanel()->geometry();
        if (sideBySide) {
            QCOMPARE(add.top(), folder.top());
            // QRect::right() is the last column inside the rectangle, so a strict comparison means
            // the panels share no column. bottom() works the same way in the stacked case.
            QVERIFY(add.right() < folder.left());
            // The space left after the gap can be an odd number of pixels, and then one panel gets
            // the extra one.
            QVERIFY(qAbs(add.width() - folder.width()) <= 1);
        } else {
            QVERIFY(add.bottom() < folder.top());
        }
    }

    void dropAreaIsADropTarget() {
        DesktopTransferPage& p = page();
        FileDropArea* area = p.dropArea();
        // A real file on disk stands behind the URL, as it would in a drag from a file manager.
        // The directory and the file go when the test ends.
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("a.txt"));
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write("a");
        out.close();
        // Drag and drop events keep a pointer to the data and do not own it, so it has to outlive
        // every event built from it.
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(file)});

        // The events are built by hand and sent straight to the area, because a real drag needs
        // the window system's own event loop.
        QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &mime, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(area, &enter);
        QVERIFY(enter.isAccepted());
        QVERIFY(state().draggingFiles);
        QCOMPARE(area->messageLabel()->text(),
                 QStringLiteral("여기에 놓으면 로컬 폴더에 추가됩니다."));
        QVERIFY(area->isActive());
        // The change of look is animated over 160 ms, so the flag and the text are checked at once
        // but the look progress has to be waited for.
        QCOMPARE(area->animation()->duration(), 160);
        QTRY_COMPARE(area->lookProgress(), 1.0);

        QDragLeaveEvent leave;
        // Leaving takes back both the flag and the text, without anything having been imported.
        QApplication::sendEvent(area, &leave);
        QVERIFY(!state().draggingFiles);
        QCOMPARE(area->messageLabel()->text(),
                 QStringLiteral("동기화할 파일을 여기에 끌어다 놓으세요."));

        // A drop with no group selected reaches the import, which asks for a group first.
        state().update([this] { state().groupId.reset(); });
        // The enter event is sent again so that the dragging flag is on before the drop. Without
        // it the check that the drop clears the flag would hold whatever the drop did.
        QApplication::sendEvent(area, &enter);
        QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(area, &drop);
        QVERIFY(!state().draggingFiles);
        // The flag falls during the drop, while the import reports its message later, so the
        // message is polled.
        QTRY_COMPARE(state().statusMessage,
                     QStringLiteral("그룹을 선택한 뒤 파일을 추가해주세요."));

        // A drag that carries no local file is refused and changes nothing.
        QMimeData text;
        // Plain text has no URLs, which is what tells this drag from the accepted one.
        text.setText(QStringLiteral("hello"));
        QDragEnterEvent refused(QPoint(20, 20), Qt::CopyAction, &text, Qt::LeftButton,
                                Qt::NoModifier);
        QApplication::sendEvent(area, &refused);
        QVERIFY(!refused.isAccepted());
        QVERIFY(!state().draggingFiles);
    }

    // The line joins files, bytes and path with " · ". 4404019 / 1048576 is about 4.2 and 18874368
    // / 1048576 is exactly 18, giving "4.2 MB / 18.0 MB".
    void progressLine_data() {
        QTest::addColumn<int>("phase");
        QTest::addColumn<qint64>("filesDone");
        QTest::addColumn<qint64>("filesTotal");
        QTest::addColumn<qint64>("bytesDone");
        QTest::addColumn<qint64>("bytesTotal");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("determinate");

        QTest::newRow("uploading") << int(SyncProgress::Phase::Uploading) << qint64(3) << qint64(12)
                                   << qint64(4404019) << qint64(18874368) << "docs/report.pdf"
                                   << "3 / 12 · 4.2 MB / 18.0 MB · docs/report.pdf" << true;
        // With no totals there is nothing to count towards: the line stays empty and the bar has
        // no range.
        QTest::newRow("scanning: indeterminate") << int(SyncProgress::Phase::Scanning) << qint64(0)
                                                 << qint64(0) << qint64(0) << qint64(0) << ""
                                                 << "" << false;
        QTest::newRow("downloading") << int(SyncProgress::Phase::Downloading) << qint64(0)
                                     << qint64(2) << qint64(0) << qint64(2048) << "a.bin"
                                     << "0 / 2 · 0 B / 2.0 KB · a.bin" << true;
    }

    void progressLine() {
        QFETCH(int, phase);
        QFETCH(qint64, filesDone);
        QFETCH(qint64, filesTotal);
        QFETCH(qint64, bytesDone);
        QFETCH(qint64, bytesTotal);
        QFETCH(QString, path);
        QFETCH(QString, line);
        QFETCH(bool, determinate);

        DesktopTransferPage& p = page();
        QVERIFY(!p.progressBox()->isVisible());
        // The initialiser follows the order of the struct's members: phase, path, files done and
        // total, then bytes done and total.
        SyncProgress progress{
            SyncProgress::Phase(phase), path, filesDone, filesTotal, bytesDone, bytesTotal};
        state().setProgress(progress, true);
        QTRY_VERIFY(p.progressBox()->isVisible());
        QCOMPARE(p.progressLabel()->text(), line);
        // A QProgressBar whose minimum and maximum are both zero draws the moving busy look, so a
        // positive maximum marks a measurable run.
        QCOMPARE(p.progressBar()->maximum() > 0, determinate);
        // The bar counts in thousandths. For the uploading row 4404019 * 1000 / 18874368 gives
        // 233, cut off and not rounded. The scanning row has a total of zero and must not reach
        // this division.
        if (determinate)
            QCOMPARE(p.progressBar()->value(), int(bytesDone * 1000 / bytesTotal));
        // A default progress value stands for no run at all, and the line disappears again.
        state().setProgress(SyncProgress{}, true);
        QTRY_VERIFY(!p.progressBox()->isVisible());
    }

    // While a run is cancellable the progress line offers the cancel command, a button with an
    // accessible name in the tab chain; Escape anywhere in the page does the same.
    void cancelCommandAndEscape() {
        DesktopTransferPage& p = page();
        QVERIFY(!p.cancelButton()->isVisible());
        // The returned token is shared with the state. The line and the button have to show at
        // once, before any progress has been reported.
        const std::shared_ptr<Cancellation> first = state().startCancellableRun();
        QVERIFY(p.progressBox()->isVisible());
        QVERIFY(p.cancelButton()->isVisible());
        QCOMPARE(p.cancelButton()->text(), QStringLiteral("취소"));
        QCOMPARE(p.cancelButton()->accessibleName(), QStringLiteral("전송 취소"));
        QVERIFY(p.cancelButton()->focusPolicy() & Qt::TabFocus);
        // The click has to mark the token. Ending the run is a separate step, which a real
        // operation takes once it notices the mark; the test does it itself in the next lines.
        QTest::mouseClick(p.cancelButton(), Qt::LeftButton);
        QVERIFY(first->isCancelled());
        state().finishCancellableRun();
        QVERIFY(!p.progressBox()->isVisible());

        // A new run brings a new token. The first one is already cancelled and could prove nothing
        // about Escape.
        const std::shared_ptr<Cancellation> second = state().startCancellableRun();
        // Keyboard focus works only in an active window, so the activation is waited for before
        // the key is sent.
        p.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&p));
        p.fileList()->setFocus();
        // Sent to the file list and not to the cancel button, to show that the key works from
        // elsewhere in the page.
        QTest::keyClick(p.fileList(), Qt::Key_Escape);
        QVERIFY(second->isCancelled());
        state().finishCancellableRun();

        // With no run under way, Escape does nothing.
        QTest::keyClick(p.fileList(), Qt::Key_Escape);
        // The state must still be without a cancellable run after the key press.
        QVERIFY(!state().cancellable);
    }

    // The rate and time left: "—" until a few seconds of data exist, then from the bytes moved.
    void estimateOnTheProgressLine() {
        DesktopTransferPage& p = page();
        // One file of 10 MiB with nothing moved yet.
        SyncProgress progress{
            SyncProgress::Phase::Downloading, QStringLiteral("a.bin"), 0, 1, 0, 10 * 1048576, 0};
        // The fixture's clock is set by hand, so the passing seconds cost no waiting and the
        // figures are exact.
        m_fixture->clockMs = 1000;
        state().setProgress(progress, true);
        QCOMPARE(p.estimateLabel()->text(), QStringLiteral("속도 — · 남은 시간 —"));
        m_fixture->clockMs = 3000;
        // Done and moved grow together here. The rate is taken from the bytes moved, the time left
        // from what is still missing of the total. After 2 s there is still too little data for
        // either.
        progress.bytesDone = progress.bytesMoved = 1048576;
        state().setProgress(progress, true);
        QCOMPARE(p.estimateLabel()->text(), QStringLiteral("속도 — · 남은 시간 —"));
        m_fixture->clockMs = 5000; // 4 s of data: 1 MiB in 4 s, 9 MiB left
        // The same progress is reported again and only the clock has advanced: 1048576 / 4 is
        // 262144 B/s, or 256.0 KB, and the remaining 9437184 bytes take 36 s at that rate.
        state().setProgress(progress, true);
        QCOMPARE(p.estimateLabel()->text(), QStringLiteral("속도 256.0 KB/초 · 남은 시간 36초"));
        // The bar's accessible name carries the estimate at its end, so assistive technology gets
        // the figures that are otherwise only drawn.
        QVERIFY(p.progressBar()->accessibleName().endsWith(p.estimateLabel()->text()));
        state().setProgress(SyncProgress{}, true);
        QVERIFY(!p.estimateLabel()->isVisible());
    }

    // Seconds are shown below ten minutes, whole minutes from 600 s and hours with minutes from
    // 3600 s. The languages vary to cover the units of each catalogue.
    void durations_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("0 s") << "en" << qint64(0) << "0 s";
        QTest::newRow("59 s") << "en" << qint64(59) << "59 s";
        QTest::newRow("1 min 0 s") << "en" << qint64(60) << "1 min 0 s";
        QTest::newRow("9 min 59 s") << "ko" << qint64(599) << "9분 59초";
        QTest::newRow("ten minutes: whole minutes") << "ja" << qint64(600) << "10分";
        // From ten minutes on a started minute counts in full: 601 s is 10 min 1 s and reads 11,
        // while exactly 600 s stays at 10.
        QTest::newRow("rounded up") << "en" << qint64(601) << "11 min";
        QTest::newRow("an hour") << "zh" << qint64(3600) << "1小时0分钟";
        QTest::newRow("1 h 5 min") << "en" << qint64(3900) << "1 h 5 min";
        // A negative remainder is treated as zero, so no minus sign reaches the text.
        QTest::newRow("negative reads 0") << "en" << qint64(-5) << "0 s";
    }

    void durations() {
        QFETCH(QString, language);
        QFETCH(qint64, seconds);
        QFETCH(QString, text);
        // The catalogue is loaded directly for the row's language, so no page is needed and the
        // application's language is left alone.
        QCOMPARE(formatDuration(AppStringsDelegate().load(QLocale(language)), seconds), text);
    }

    // The counts and the progress line draw " · " and spaces with a Latin family first, also
    // when the page is built in a language that is already in effect (no later font change
    // re-applies the families then).
    void countTextsKeepTheLatinFamilyFirst_data() {
        QTest::addColumn<QString>("label");
        QTest::newRow("progress line") << "progress";
        QTest::newRow("rate and time left") << "estimate";
        QTest::newRow("my storage") << "account";
    }
    void countTextsKeepTheLatinFamilyFirst() {
        QFETCH(QString, label);
        DesktopTransferPage& p = page();
        // The casts give the conditional expression one common pointer type.
        const QWidget* widget = label == u"progress"   ? static_cast<QWidget*>(p.progressLabel())
                                : label == u"estimate" ? static_cast<QWidget*>(p.estimateLabel())
                                                       : p.accountRow()->valueWidget();
        // The expected family comes from the same helper that builds the lists, so no font name is
        // written down here. value(0) gives an empty string for an empty list where at(0) would
        // stop the program.
        const QString latin = latinPunctuationFamilies({}).value(0);
        QCOMPARE(widget->font().families().value(0), latin);
    }

    void ownAndOtherRows() {
        DesktopTransferPage& p = page();
        LocalFileListModel* model = p.fileModel();
        QCOMPARE(model->rowCount(), 6);
        // Three kinds of row: uploaded by the signed-in member, uploaded by another member, and
        // present only in the local folder. Only the first kind counts as own.
        const int own = model->rowOf(QStringLiteral("docs/report-final.pdf"));
        const int other = model->rowOf(QStringLiteral("brand/palette.ase"));
        const int notUploaded = model->rowOf(QStringLiteral("README.txt"));
        QVERIFY(model->isOwn(own));
        QVERIFY(!model->isOwn(other));
        QVERIFY(!model->isOwn(notUploaded));
        // An own row puts a label before the full path; other rows show the path alone.
        QCOMPARE(model->index(own).data(LocalFileListModel::SubtitleRole).toString(),
                 QStringLiteral("내가 올린 동기화 파일 · ") + model->entryAt(own).path);
        QCOMPARE(model->index(other).data(LocalFileListModel::SubtitleRole).toString(),
                 model->entryAt(other).path);
        // An invalid value is how a Qt model says that a row has no check box. Returning Unchecked
        // would draw an empty box on a file the user cannot select.
        QVERIFY(model->index(own).data(Qt::CheckStateRole).isValid());
        QVERIFY(!model->index(other).data(Qt::CheckStateRole).isValid());
        QCOMPARE(model->index(own).data(LocalFileListModel::SizeTextRole).toString(),
                 QStringLiteral("4.2 MB"));

        LocalFileListView* view = p.fileList();
        // Clicks at a real position in the view, so hit testing by the view and the delegate is
        // covered along with the model.
        auto clickRow = [&](int row, bool onCheckBox) {
            // Has to come before visualRect(), which gives viewport coordinates; a row scrolled
            // out of view would put the click outside the viewport.
            view->scrollTo(model->index(row));
            const QRect rect = view->visualRect(model->index(row));
            const QPoint point =
                onCheckBox ? LocalFileDelegate::checkBoxRect(rect).center() : rect.center();
            // Item views receive mouse events on the viewport, not on the view itself.
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, point);
        };
        // Another member's file has no tap action.
        clickRow(other, false);
        // The one path selected by the sample is still the only one, so the press neither added
        // the file nor cleared the selection.
        QCOMPARE(state().selectedSyncedPaths.values(), QStringList{"brand/logo-primary.svg"});
        // A row tap toggles; the check box sets the ticked value.
        clickRow(own, false);
        QVERIFY(state().selectedSyncedPaths.contains(QStringLiteral("docs/report-final.pdf")));
        QVERIFY(model->isSelected(own));
        // The row was ticked by the tap before, so pressing its box asks for the unticked value
        // and takes the path out again.
        clickRow(own, true);
        QVERIFY(!state().selectedSyncedPaths.contains(QStringLiteral("docs/report-final.pdf")));
        // The sample's own selected file remains, hence 1 and not 0.
        QCOMPARE(p.deleteSelectedButton()->text(), QStringLiteral("선택 삭제 1개"));
        // While busy nothing in the list takes a press.
        state().update([this] { state().busy = true; });
        // The path was unselected before this press, so a press that got through would add it and
        // be noticed.
        clickRow(own, true);
        QVERIFY(!state().selectedSyncedPaths.contains(QStringLiteral("docs/report-final.pdf")));
    }

    void emptyListShowsPlaceholder() {
        DesktopTransferPage& p = page();
        state().update([this] {
            state().localFiles.clear();
            // Raised in the same update that replaces the list, as the large-folder test does too.
            ++state().localFilesRevision;
        });
        QCOMPARE(p.emptyLabel()->text(), QStringLiteral("로컬 폴더에 파일이 없습니다."));
        QVERIFY(p.emptyLabel()->isVisible());
        // The placeholder takes the place of the list; the two are not shown together.
        QVERIFY(!p.fileList()->isVisible());
        QCOMPARE(p.fileCountLabel()->text(), QStringLiteral("파일 0개"));
    }

    // The expected texts number the rows step by step: removals in the old list, insertions after
    // them, then moves, and changes in the final order. The path identifies a file, and a
    // different size is what makes it changed.
    void rescanUpdatesExactRows_data() {
        QTest::addColumn<QStringList>("before"); // "path:size"
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<QString>("expected");

        const QStringList base{"a:1", "b:1", "c:1", "d:1"};
        QTest::newRow("one file changed in place")
            << base << QStringList{"a:1", "b:1", "c:9", "d:1"} << "changed 2-2";
        QTest::newRow("one new file on top")
            << base << QStringList{"n:1", "a:1", "b:1", "c:1", "d:1"} << "inserted 0-0";
        QTest::newRow("one file removed")
            << base << QStringList{"a:1", "c:1", "d:1"} << "removed 1-1";
        // The move comes first and the new size is then reported at row 0, where the file has
        // ended up.
        QTest::newRow("modified file moves to the top")
            << base << QStringList{"d:5", "a:1", "b:1", "c:1"} << "moved 3->0, changed 0-0";
        // An identical scan must emit nothing at all, so the view has no reason to redraw.
        QTest::newRow("same scan again") << base << base << "";
        // Lifting b over a is enough; the swap is one move and not two.
        QTest::newRow("as many files, two swapped")
            << base << QStringList{"b:1", "a:1", "c:1", "d:1"} << "moved 1->0";
        // An equal number of files does not make it a change in place: c and x are different
        // paths, so the row is removed and a new one inserted.
        QTest::newRow("as many files, one replaced by another")
            << base << QStringList{"a:1", "b:1", "x:1", "d:1"} << "removed 2-2, inserted 2-2";
        QTest::newRow("one file added, files before and after it changed")
            << base << QStringList{"a:2", "b:1", "n:1", "c:1", "d:3"}
            << "inserted 2-2, changed 0-0, changed 4-4";
        // After b is gone d has shifted from row 3 to row 2, and the change is reported there.
        QTest::newRow("one file removed, the last changed")
            << base << QStringList{"a:1", "c:1", "d:4"} << "removed 1-1, changed 2-2";
        // Removing a leaves b, c, d. Inserting x and y at the top gives x, y, b, c, d. Moving row
        // 4 to 3 gives x, y, b, d, c, and d at row 3 then reports its new size.
        QTest::newRow("several kinds at once")
            << base << QStringList{"x:1", "y:1", "b:1", "d:2", "c:1"}
            << "removed 0-0, inserted 0-1, moved 4->3, changed 3-3";
        // Every other file removed from a list of 500: too many steps for the view, so a reset
        // and nothing before it.
        QStringList many, everyOther;
        // The odd numbers are dropped, which makes 250 separate gaps of one row. Numbers are
        // padded to three digits, from f000 to f499.
        for (int index = 0; index < 500; ++index) {
            many.append(QStringLiteral("f%1:1").arg(index, 3, 10, QLatin1Char('0')));
            if (index % 2 == 0)
                everyOther.append(many.last());
        }
        QTest::newRow("many separate removals") << many << everyOther << "reset";
    }

    void rescanUpdatesExactRows() {
        QFETCH(QStringList, before);
        QFETCH(QStringList, after);
        QFETCH(QString, expected);
        // Splits "path:size" at the colon, so the paths in the rows above must not contain one.
        auto toEntries = [](const QStringList& rows) {
            QList<LocalFileEntry> result;
            for (const QString& row : rows) {
                const QStringList parts = row.split(QLatin1Char(':'));
                result.append(fileEntry(kFolder, parts.at(0), parts.at(1).toLongLong()));
            }
            return result;
        };
        LocalFileListModel model;
        // Attached to the empty model, so it checks both loads: wrong row numbers or signals that
        // do not fit the content fail the test even where the summary would match.
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setFiles(toEntries(before));
        // Created between the two loads, so the first one is not part of the summary.
        ModelSignals spies(&model);
        model.setFiles(toEntries(after));
        QCOMPARE(spies.summary(), expected);
        // The signals alone do not prove the result. The rows must also hold the new paths in the
        // new order, and the loop below checks that their sizes were taken over.
        QCOMPARE(paths(model), [&] {
            QStringList names;
            for (const QString& row : after)
                names.append(row.section(QLatin1Char(':'), 0, 0));
            return names;
        }());
        for (int row = 0; row < model.rowCount(); ++row)
            QCOMPARE(model.entryAt(row).sizeBytes,
                     after.at(row).section(QLatin1Char(':'), 1).toLongLong());
    }

    // Own and selected rows follow the path sets whatever the order of the updates, and every
    // row whose check box changes is reported, so the view redraws it.
    void ownAndSelectedFollowThePathSets_data() {
        // The sequence of setter calls to run. The final checks are the same for every row, since
        // the order must not matter.
        QTest::addColumn<QStringList>("steps");
        QTest::newRow("sets before the files") << QStringList{"own", "selected", "files"};
        QTest::newRow("files before the sets") << QStringList{"files", "own", "selected"};
        QTest::newRow("rescan in place after the sets")
            << QStringList{"files", "own", "selected", "rescan"};
        QTest::newRow("rescan with a new file after the sets")
            << QStringList{"files", "own", "selected", "grown"};
        QTest::newRow("selection cleared") << QStringList{"files", "own", "selected", "clear"};
    }
    void ownAndSelectedFollowThePathSets() {
        QFETCH(QStringList, steps);
        // b is own and selected, d is own only, a and c are neither. "gone" is in both sets but in
        // no file list, so a path without a row has to be harmless.
        const QSet<QString> own{"b", "d", "gone"};
        // Not const because the "clear" step empties it, and the final checks then compare with
        // the empty set.
        QSet<QString> selected{"b", "gone"};
        auto entries = [](const QStringList& names, qint64 size) {
            QList<LocalFileEntry> result;
            for (const QString& name : names)
                result.append(fileEntry(kFolder, name, size));
            return result;
        };
        LocalFileListModel model;
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        // A set of rows, so it makes no difference whether the model reports one wide range or
        // several single rows.
        QSet<int> redrawn;
        connect(&model, &QAbstractItemModel::dataChanged, &model,
                [&](const QModelIndex& from, const QModelIndex& to) {
                    for (int row = from.row(); row <= to.row(); ++row)
                        redrawn.insert(row);
                });
        for (const QString& step : steps) {
            // Taken before the step runs. A row without a check box returns an invalid value,
            // which converts to Unchecked and so counts as not ticked.
            const QList<bool> checkedBefore = [&] {
                QList<bool> result;
                for (int row = 0; row < model.rowCount(); ++row)
                    result.append(
                        model.index(row).data(Qt::CheckStateRole).value<Qt::CheckState>() ==
                        Qt::Checked);
                return result;
            }();
            // Leaves only the rows reported by the step that follows.
            redrawn.clear();
            if (step == u"files")
                model.setFiles(entries({"a", "b", "c", "d"}, 1));
            else if (step == u"rescan")
                model.setFiles(entries({"a", "b", "c", "d"}, 2));
            else if (step == u"grown")
                model.setFiles(entries({"n", "a", "b", "c", "d"}, 1));
            else if (step == u"own")
                model.setOwnPaths(own);
            else if (step == u"selected")
                model.setSelectedPaths(selected);
            else if (step == u"clear")
                model.setSelectedPaths(selected = {});
            // Steps that load files are left out: they can insert rows, and then the old and new
            // row numbers no longer mean the same file.
            if (step == u"own" || step == u"selected" || step == u"clear") {
                // Setting the path sets keeps the rows, so the old count still fits. With no files
                // loaded yet the loop does not run.
                for (int row = 0; row < checkedBefore.size(); ++row) {
                    const bool checked =
                        model.index(row).data(Qt::CheckStateRole).value<Qt::CheckState>() ==
                        Qt::Checked;
                    // Checked in one direction: a changed box must be reported, while a report for
                    // an unchanged row is allowed.
                    if (checked != checkedBefore.at(row))
                        QVERIFY2(redrawn.contains(row), qPrintable(step));
                }
            }
        }
        // Without rows the loop below would pass with nothing checked.
        QVERIFY(model.rowCount() > 0);
        for (int row = 0; row < model.rowCount(); ++row) {
            const QString path = model.entryAt(row).relativePath;
            const QModelIndex index = model.index(row);
            QCOMPARE(model.isOwn(row), own.contains(path));
            QCOMPARE(model.isSelected(row), selected.contains(path));
            QCOMPARE(index.data(LocalFileListModel::OwnRole).toBool(), own.contains(path));
            const QVariant check = index.data(Qt::CheckStateRole);
            QCOMPARE(check.isValid(), own.contains(path));
            if (check.isValid())
                QCOMPARE(check.value<Qt::CheckState>(),
                         selected.contains(path) ? Qt::Checked : Qt::Unchecked);
            // The lookup from path to row has to be the exact inverse of the row order, also after
            // "grown" has pushed every old file down by one.
            QCOMPARE(model.rowOf(path), row);
        }
        QCOMPARE(model.rowOf(QStringLiteral("gone")), -1);
        // While an operation runs own rows take no presses; the others stay as they are.
        model.setInteractive(false);
        // Own rows lose the enabled flag while the rest keep it, so the flag is the exact opposite
        // of isOwn().
        for (int row = 0; row < model.rowCount(); ++row)
            QCOMPARE(bool(model.flags(model.index(row)) & Qt::ItemIsEnabled), !model.isOwn(row));
    }

    // 100,000 files: a rescan that changes one file touches one row and stays quick; selecting
    // a file repaints its row only.
    void largeFolderUpdatesOneRow() {
        DesktopTransferPage& p = page();
        QList<LocalFileEntry> big = files(100000);
        state().update([&] {
            state().localFiles = big;
            ++state().localFilesRevision;
            // The remote file is matched to the local one by its relative path, and 42 as uploader
            // makes row 500 an own row.
            state().remoteFiles = {{1, QStringLiteral("dir/file-500.txt"), 42}};
            // The own paths are kept apart from the remote files, so they have to be derived again
            // whenever those are replaced.
            state().ownRemotePaths = uploadedBy(state().remoteFiles, state().memberId);
            ++state().remoteFilesRevision;
        });
        LocalFileListModel* model = p.fileModel();
        QCOMPARE(model->rowCount(), 100000);
        QVERIFY(model->isOwn(500));

        // Attached after the 100,000 rows are loaded, so what follows is counted from zero.
        ModelSignals spies(model);
        // Was 70000 bytes. Writing to the list detaches it from the copy the state shares, so the
        // state keeps the old size until the update below.
        big[70000].sizeBytes = 1;
        QElapsedTimer timer;
        timer.start();
        state().update([&] {
            state().localFiles = big;
            ++state().localFilesRevision;
        });
        QCOMPARE(spies.summary(), QStringLiteral("changed 70000-70000"));
        // Covers the update, the page's reaction and the summary; on failure the message gives the
        // measured milliseconds.
        QVERIFY2(timer.elapsed() < 2000, qPrintable(QString::number(timer.elapsed())));

        // Clearing this one spy is enough, because the summary above showed that the others
        // recorded nothing.
        spies.changed.clear();
        state().setSyncedFileSelected(QStringLiteral("dir/file-500.txt"), true);
        QCOMPARE(spies.summary(), QStringLiteral("changed 500-500"));

        // Scrolling to the end draws only the rows in view.
        p.fileList()->scrollToBottom();
        // The scroll range has to be up to date for all rows, so that the jump really ends at the
        // last one.
        QCOMPARE(p.fileList()->verticalScrollBar()->value(),
                 p.fileList()->verticalScrollBar()->maximum());
    }
};

// Creates the QApplication before the test object runs, which initTestCase() needs for the style.
// The moc output is included below because the class is declared in this source file.
QTEST_MAIN(TestTransferPage)
#include "tst_transfer_page.moc"
