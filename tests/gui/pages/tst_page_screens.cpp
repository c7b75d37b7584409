// The signed-in screens as a whole, in the window frame at the smallest window (980 x 640) in
// each interface language: no button or one-line text is cut. With OSTREL_SCREENSHOT_DIR set,
// pictures of the window at its first size, at the smallest and in the narrow layout are saved
// there.
#include "screen_fixture.h"

#include "components/confirm_dialog.h"
#include "components/desktop_window_frame.h"
#include "components/ellipsis_label.h"
#include "components/group_tree_item.h"
#include "components/icon_view.h"
#include "components/info_row.h"
#include "components/inline_info.h"
#include "components/nav_button.h"
#include "components/panel.h"
#include "components/platform_design.h"
#include "components/screen_style.h"
#include "components/storage_summary_cell.h"
#include "components/storage_summary_row.h"
#include "localization/app_strings.h"
#include "pages/page_shell.h"
#include "pages/transfer_page.h"
#include "theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace ostrel;
using namespace ostrel::test;

namespace {

// Member order matters here: frame is built from fixture.locale and the fixture's preferences, so
// fixture has to come first. Destruction runs the other way round, and the widgets in the frame go
// while the state they were given still exists.
struct Window {
    ScreenFixture fixture;
    DesktopWindowFrame frame;
    DesktopPageShell* shell;

    explicit Window(const QString& language)
        : fixture(language), frame(nullptr, fixture.locale, fixture.state->preferences()) {
        // The design goes on the whole application, built for this row's language, before the
        // shell and its pages are created. A Window made for the next row puts its own theme in
        // place the same way.
        wrapPlatformDesign(*qApp, buildAppTheme(QLocale(language)));
        fixture.fillSample();
        shell = new DesktopPageShell(*fixture.state, fixture.locale);
        frame.setPage(shell);
    }

    void show(int width, int height) {
        frame.resize(width, height);
        frame.show();
        // A window that isn't exposed in time gives a warning and no failure; the checks that
        // follow still run and decide the result.
        if (!QTest::qWaitForWindowExposed(&frame))
            qWarning("window not exposed");
        // Lets the events still queued after showing run, layout requests among them, so that the
        // widths read afterwards are the final ones.
        QCoreApplication::processEvents();
    }
};

// Texts that may be cut by design: paths, the status line, the progress line.
bool mayBeCut(const QWidget* widget) {
    // The walk starts at the widget itself and goes up to the window, so a label counts when any
    // of its ancestors has one of the names, such as a label nested inside "pathField".
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        const QString name = w->objectName();
        if (name == u"pathField" || name == u"statusLine" || name == u"syncProgressBox" ||
            name == u"fileDropArea")
            return true;
    }
    return false;
}

// Gathers one message per cut text, and an empty list means that nothing is cut. Buttons,
// navigation entries and group items count as cut when they are narrower than their size hint;
// ellipsis labels report it themselves. Hidden widgets are passed over, so the window must be
// shown before the call, or nothing would be looked at.
QStringList cutTexts(QWidget& root) {
    QStringList cut;
    for (QPushButton* button : root.findChildren<QPushButton*>()) {
        // A visible button 80 wide with a hint of 96 is listed as "button 'text' 80 < 96". A width
        // equal to the hint is enough.
        if (button->isVisible() && button->width() < button->sizeHint().width())
            cut.append(QStringLiteral("button '%1' %2 < %3")
                           .arg(button->text())
                           .arg(button->width())
                           .arg(button->sizeHint().width()));
    }
    for (EllipsisLabel* label : root.findChildren<EllipsisLabel*>()) {
        if (label->isVisible() && !mayBeCut(label) && label->isElided())
            cut.append(QStringLiteral("label '%1'").arg(label->text()));
    }
    for (NavButton* button : root.findChildren<NavButton*>()) {
        if (button->isVisible() && button->width() < button->sizeHint().width())
            cut.append(QStringLiteral("navigation '%1'").arg(button->text()));
    }
    for (GroupTreeItem* item : root.findChildren<GroupTreeItem*>()) {
        if (item->isVisible() && item->width() < item->sizeHint().width())
            cut.append(QStringLiteral("group '%1'").arg(item->text()));
    }
    return cut;
}

void saveShot(QWidget& widget, const QString& name) {
    const QString dir = qEnvironmentVariable("OSTREL_SCREENSHOT_DIR");
    // Unset and empty are treated alike: without a directory the call does nothing, so tests can
    // call it unconditionally.
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    // grab() renders the widget with its children and does not read the screen, which is why it
    // also works for a single part of a window, such as the progress box.
    widget.grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

} // namespace

class TestPageScreens : public QObject {
    Q_OBJECT

private slots:
    // Four languages times two sections make eight rows, named like "ja-JP activity". The section
    // number goes straight into selectedSection: 0 is the shared-folder page, 1 the activity page.
    void nothingCutAtSmallestWindow_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("section");
        for (const char* language : {"ko-KR", "en-US", "ja-JP", "zh-CN"}) {
            QTest::addRow("%s shared folder", language) << QString::fromLatin1(language) << 0;
            QTest::addRow("%s activity", language) << QString::fromLatin1(language) << 1;
        }
    }

    void nothingCutAtSmallestWindow() {
        QFETCH(QString, language);
        QFETCH(int, section);
        Window window(language);
        // The section is chosen before the window is shown, so the measured page is the one the
        // row names.
        window.fixture.state->update([&] { window.fixture.state->selectedSection = section; });
        window.show(980, 640);
        const QStringList cut = cutTexts(window.frame);
        // The picture has to be taken before QVERIFY2, which returns from the function when it
        // fails.
        if (!cut.isEmpty())
            qWarning() << "screen:" << saveGrab(window.frame, QStringLiteral("cut-") + language);
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral("; "))));
    }

    // The progress line of an upload with its rate, time left and cancel command, and the
    // second confirmation of a large clean-up, in each language: nothing cut.
    void progressAndSecondConfirmation_data() {
        QTest::addColumn<QString>("language");
        for (const char* language : {"ko-KR", "en-US", "ja-JP", "zh-CN"})
            QTest::newRow(language) << QString::fromLatin1(language);
    }

    void progressAndSecondConfirmation() {
        QFETCH(QString, language);
        // "ko-KR" gives "ko", the ending of the picture names.
        const QString code = language.left(2);
        Window window(language);
        ScreenFixture& fixture = window.fixture;
        DesktopHomeState& state = *fixture.state;
        state.update([&] { state.busy = true; });
        // Held in a named variable until the test ends, so the run is still there when the cancel
        // button is checked below.
        const auto run = state.startCancellableRun();
        // 256 KiB every half second for four seconds: 512 KiB/s, 16 MiB left.
        SyncProgress progress{SyncProgress::Phase::Uploading,
                              QStringLiteral("docs/report-final.pdf"),
                              3,
                              12,
                              0,
                              18874368,
                              0};
        // The first report has no bytes done and gives the later ones a starting point to measure
        // the rate from.
        state.setProgress(progress, true);
        for (int step = 1; step <= 8; ++step) {
            // The clock is the fixture's, not the real one, so the rate comes out the same on any
            // machine. It must move before the report it belongs to: step 1 reports at 500 ms,
            // step 8 at 4000 ms.
            fixture.clockMs = step * 500;
            progress.bytesDone += 262144;
            progress.bytesMoved += 262144;
            state.setProgress(progress, true);
        }
        window.show(1180, 760);
        auto* page = window.frame.findChild<DesktopTransferPage*>();
        // findChild() gives null when there is no such page; stopping here keeps the lines below
        // from using a null pointer.
        QVERIFY(page);
        const AppStrings strings = AppStrings::of(fixture.locale);
        // Eight steps of 262144 bytes are 2097152 bytes in 4 s, or 524288 per second. Of 18874368
        // bytes 16777216 remain, and 16777216 / 524288 = 32 seconds.
        QCOMPARE(page->estimateLabel()->text(),
                 strings.transferRate(strings.perSecond(QStringLiteral("512.0 KB"))) +
                     QStringLiteral(" · ") + strings.timeLeft(strings.seconds(32)));
        QVERIFY(page->cancelButton()->isVisible());
        // cutTexts() doesn't look at plain labels and lets those in "syncProgressBox" pass, so the
        // estimate needs a check of its own.
        QVERIFY2(page->estimateLabel()->width() >= page->estimateLabel()->sizeHint().width(),
                 qPrintable(page->estimateLabel()->text()));
        const QStringList cut = cutTexts(window.frame);
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral("; "))));
        saveShot(window.frame, QStringLiteral("progress-1180x760-") + code);
        // The progress line alone, at its real size, for a close look.
        saveShot(*page->progressBox(), QStringLiteral("progress-line-") + code);

        const MassDeletionRequest request{42, 50, QStringLiteral("설계팀"),
                                          QStringLiteral("/home/member/Documents/Ostrel/groups/"
                                                         "group_2")};
        QDialog* dialog =
            createConfirmDialog(massDeletionConfirmation(strings, request), &window.frame);
        // show() returns at once, where exec() would hold the test in the dialog's own event loop.
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        auto* no = dialog->findChild<QPushButton*>(QStringLiteral("confirmNo"));
        auto* yes = dialog->findChild<QPushButton*>(QStringLiteral("confirmYes"));
        QCOMPARE(no->text(), strings.keepFiles());
        QCOMPARE(yes->text(), strings.deleteFiles(42));
        // The default button is the one Enter presses, so a hasty Enter keeps the files.
        QVERIFY(no->isDefault());
        // Asks the dialog for its own focus widget, which is known even while another window is
        // active; the application's focus widget would depend on activation.
        QCOMPARE(dialog->focusWidget(), no); // the focus, once the dialog is active
        for (QPushButton* button : {no, yes})
            QVERIFY2(button->width() >= button->sizeHint().width(), qPrintable(button->text()));
        // Text that wraps is cut in height, not width, so each label is compared with the height
        // its text needs at the width it was given.
        for (QLabel* label : dialog->findChildren<QLabel*>())
            QVERIFY2(label->height() >= label->heightForWidth(label->width()),
                     qPrintable(label->text()));
        saveShot(*dialog, QStringLiteral("second-confirmation-") + code);
        // A deleted child leaves its parent's list, so the frame does not delete it a second time.
        delete dialog;
    }

    // The last column is the picture's file name without ".png". The sizes also choose the look:
    // 740 is below the 760 breakpoint and shows the navigation bar, and 1480 is above 1400 and
    // shows a running sync.
    void screenshots_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("section");
        QTest::addColumn<QString>("name");
        QTest::newRow("ko 1180") << "ko-KR" << QSize(1180, 760) << 0 << "signed-in-1180x760-ko";
        QTest::newRow("ja 1180") << "ja-JP" << QSize(1180, 760) << 0 << "signed-in-1180x760-ja";
        QTest::newRow("ko 980") << "ko-KR" << QSize(980, 640) << 0 << "signed-in-980x640-ko";
        QTest::newRow("ja 980") << "ja-JP" << QSize(980, 640) << 0 << "signed-in-980x640-ja";
        QTest::newRow("ko wide") << "ko-KR" << QSize(1480, 900) << 0 << "signed-in-1480x900-ko";
        QTest::newRow("ko narrow") << "ko-KR" << QSize(740, 640) << 0 << "narrow-740x640-ko";
        QTest::newRow("ko activity") << "ko-KR" << QSize(1180, 760) << 1 << "activity-1180x760-ko";
        QTest::newRow("en 980") << "en-US" << QSize(980, 640) << 0 << "signed-in-980x640-en";
        QTest::newRow("zh 980") << "zh-CN" << QSize(980, 640) << 0 << "signed-in-980x640-zh";
    }

    void screenshots() {
        QFETCH(QString, language);
        QFETCH(QSize, size);
        QFETCH(int, section);
        QFETCH(QString, name);
        // Skipped before a Window is built, so a run without the directory costs nothing here.
        if (qEnvironmentVariableIsEmpty("OSTREL_SCREENSHOT_DIR"))
            QSKIP("set OSTREL_SCREENSHOT_DIR to save the pictures");
        Window window(language);
        window.fixture.state->update([&] {
            window.fixture.state->selectedSection = section;
            // Only the 1480-wide row gets here. 4404019 of 18874368 bytes is about 23 percent, so
            // the picture shows a partly filled progress line.
            if (size.width() > 1400) { // a sync in progress
                window.fixture.state->busy = true;
                window.fixture.state->setProgress({SyncProgress::Phase::Uploading,
                                                   QStringLiteral("docs/report-final.pdf"), 3, 12,
                                                   4404019, 18874368},
                                                  true);
            }
        });
        window.show(size.width(), size.height());
        saveShot(window.frame, name);
    }
};

QTEST_MAIN(TestPageScreens)
#include "tst_page_screens.moc"
