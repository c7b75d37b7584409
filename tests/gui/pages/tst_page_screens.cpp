// The signed-in screens as a whole, in the window frame at the smallest window (980 x 640) in
// each interface language: no button or one-line text is cut. With OSTREL_SCREENSHOT_DIR set,
// pictures of the window at its first size, at the smallest and in the narrow layout are saved
// there.
#include "screen_fixture.h"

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
#include "pages/page_shell.h"
#include "theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPushButton>
#include <QTest>

using namespace ostrel;
using namespace ostrel::test;

namespace {

struct Window {
    ScreenFixture fixture;
    DesktopWindowFrame frame;
    DesktopPageShell* shell;

    explicit Window(const QString& language)
        : fixture(language), frame(nullptr, fixture.locale, fixture.state->preferences()) {
        wrapPlatformDesign(*qApp, buildAppTheme(QLocale(language)));
        fixture.fillSample();
        shell = new DesktopPageShell(*fixture.state, fixture.locale);
        frame.setPage(shell);
    }

    void show(int width, int height) {
        frame.resize(width, height);
        frame.show();
        if (!QTest::qWaitForWindowExposed(&frame))
            qWarning("window not exposed");
        QCoreApplication::processEvents();
    }
};

// Texts that may be cut by design: paths, the status line, the progress line.
bool mayBeCut(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        const QString name = w->objectName();
        if (name == u"pathField" || name == u"statusLine" || name == u"syncProgressBox" ||
            name == u"fileDropArea")
            return true;
    }
    return false;
}

QStringList cutTexts(QWidget& root) {
    QStringList cut;
    for (QPushButton* button : root.findChildren<QPushButton*>()) {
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
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    widget.grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

} // namespace

class TestPageScreens : public QObject {
    Q_OBJECT

private slots:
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
        window.fixture.state->update([&] { window.fixture.state->selectedSection = section; });
        window.show(980, 640);
        const QStringList cut = cutTexts(window.frame);
        if (!cut.isEmpty())
            qWarning() << "screen:" << saveGrab(window.frame, QStringLiteral("cut-") + language);
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral("; "))));
    }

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
        if (qEnvironmentVariableIsEmpty("OSTREL_SCREENSHOT_DIR"))
            QSKIP("set OSTREL_SCREENSHOT_DIR to save the pictures");
        Window window(language);
        window.fixture.state->update([&] {
            window.fixture.state->selectedSection = section;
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
