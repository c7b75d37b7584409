// The activity page: the fixed title, the empty text, the newest-first lines (at most 80),
// selectable text, and scrolling by dragging with the mouse.
#include "screen_fixture.h"

#include "components/icon_view.h"
#include "components/info_row.h"
#include "components/inline_info.h"
#include "components/panel.h"
#include "components/platform_design.h"
#include "components/screen_style.h"
#include "components/storage_summary_cell.h"
#include "components/storage_summary_row.h"
#include "pages/history_page.h"
#include "theme.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWindow>

using namespace ostrel;
using namespace ostrel::test;

// Shows a real history page, feeds it by calling log() on the fixture's state and checks what its
// labels, scroll area and clipboard then hold. Each test starts with page(), which builds a new
// fixture and page pair, and cleanup() destroys both, so no logged line reaches the next test. The
// drag tests send mouse events to the page's window rather than to a widget, which leaves Qt to
// choose the widget under the pointer.
class TestHistoryPage : public QObject {
    Q_OBJECT

    std::unique_ptr<ScreenFixture> m_fixture;
    // The page is built on the fixture's state and locale, so it is declared after the fixture:
    // members are destroyed in reverse order, page first, as in cleanup().
    std::unique_ptr<DesktopHistoryPage> m_page;

    // Call it once per test: a second call would replace the fixture while the old page still
    // exists, and the reference returned earlier would dangle.
    DesktopHistoryPage& page() {
        m_fixture = std::make_unique<ScreenFixture>(QStringLiteral("en-US"));
        m_page = std::make_unique<DesktopHistoryPage>(*m_fixture->state, m_fixture->locale);
        m_page->resize(760, 500);
        m_page->show();
        // Only a warning, because QVERIFY returns without a value on failure and this function
        // must return a reference.
        if (!QTest::qWaitForWindowExposed(m_page.get()))
            qWarning("page not exposed");
        return *m_page;
    }

private slots:
    void initTestCase() { wrapPlatformDesign(*qApp, buildAppTheme(QLocale(QStringLiteral("en")))); }

    void cleanup() {
        // The grab has to come before the resets. A test can also fail before it has a page, hence
        // the null check.
        if (QTest::currentTestFailed() && m_page)
            qWarning() << "screen:"
                       << saveGrab(*m_page, QString::fromLatin1(QTest::currentTestFunction()));
        m_page.reset();
        m_fixture.reset();
    }

    // Right after start nothing has been logged: only the empty text, in Korean whatever the
    // interface language, under the fixed title.
    void startsEmpty() {
        DesktopHistoryPage& p = page();
        QCOMPARE(p.panel()->title(), QStringLiteral("앱 작업 기록"));
        QVERIFY(p.emptyLabel()->isVisible());
        QCOMPARE(p.emptyLabel()->text(),
                 QStringLiteral("이번 실행 중 앱 작업 메시지가 여기에 표시됩니다."));
        QVERIFY(!p.scrollArea()->isVisible());
        QVERIFY(p.lineLabels().isEmpty());
    }

    void listsAtMost80NewestFirst() {
        DesktopHistoryPage& p = page();
        for (int index = 1; index <= 100; ++index)
            m_fixture->state->log(QStringLiteral("line %1").arg(index));
        // Checked without waiting, so the page must update within log() itself, not on a later
        // pass of the event loop.
        QVERIFY(p.scrollArea()->isVisible());
        QVERIFY(!p.emptyLabel()->isVisible());
        const QList<QLabel*> lines = p.lineLabels();
        QCOMPARE(lines.size(), 80);
        QCOMPARE(lines.first()->text(), QStringLiteral("14:32  line 100"));
        QCOMPARE(lines.last()->text(), QStringLiteral("14:32  line 21"));
        for (QLabel* line : lines)
            QVERIFY(line->isVisibleTo(&p));

        // A new line goes on top; the labels are reused, not rebuilt.
        m_fixture->state->log(QStringLiteral("line 101"));
        const QList<QLabel*> after = p.lineLabels();
        // This compares pointers: the same 80 labels in the same order, with only their texts
        // moved on.
        QCOMPARE(after, lines);
        QCOMPARE(after.first()->text(), QStringLiteral("14:32  line 101"));
    }

    void linesAreSelectableText() {
        DesktopHistoryPage& p = page();
        m_fixture->state->log(QStringLiteral("동기화 완료"));
        // value(0) gives null for an empty list, so the next check fails cleanly where first()
        // would assert.
        QLabel* line = p.lineLabels().value(0);
        QVERIFY(line);
        QVERIFY(line->textInteractionFlags() & Qt::TextSelectableByMouse);
        QVERIFY(line->textInteractionFlags() & Qt::TextSelectableByKeyboard);
        line->setSelection(0, 5);
        QCOMPARE(line->selectedText(), QStringLiteral("14:32"));
    }

    void mouseDragScrolls() {
        DesktopHistoryPage& p = page();
        for (int index = 1; index <= 80; ++index)
            m_fixture->state->log(QStringLiteral("line %1").arg(index));
        QScrollBar* bar = p.scrollArea()->verticalScrollBar();
        // The scroll range is set once the layout has run; until then a drag has nothing to
        // scroll.
        QTRY_VERIFY(bar->maximum() > 0);
        QCOMPARE(bar->value(), 0);
        // Through the window, as a real pointer: the press lands on a line's label.
        QWidget* viewport = p.scrollArea()->viewport();
        QWindow* handle = p.windowHandle();
        // Since a press on text selects instead, this relies on the middle of the viewport lying
        // beyond the end of these short lines.
        const QPoint start =
            viewport->mapTo(&p, QPoint(viewport->width() / 2, viewport->height() - 20));
        QTest::mousePress(handle, Qt::LeftButton, {}, start);
        // Fifteen moves of 10 pixels drag 150 pixels upwards. The check asks for 100, which leaves
        // 50 for movement that does not scroll.
        for (int step = 1; step <= 15; ++step)
            QTest::mouseMove(handle, start - QPoint(0, 10 * step), 16);
        QTRY_VERIFY(bar->value() >= 100);
        QTest::mouseRelease(handle, Qt::LeftButton, {}, start - QPoint(0, 150), 16);
        QVERIFY(bar->value() >= 100);
    }

    // A drag that starts on a line's text selects that text instead of scrolling, and the
    // selection is copied with the copy key; a double click on a word selects the word.
    void dragOnTextSelectsAndCopies() {
        DesktopHistoryPage& p = page();
        for (int index = 1; index <= 80; ++index)
            m_fixture->state->log(QStringLiteral("line %1").arg(index));
        QScrollBar* bar = p.scrollArea()->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 0);
        QLabel* line = p.lineLabels().first();
        QCOMPARE(line->text(), QStringLiteral("14:32  line 80"));
        // The label can be wider than its text, so the text's own rectangle is worked out with the
        // label's alignment and word wrap.
        const QRect text = line->fontMetrics().boundingRect(
            line->contentsRect(), int(line->alignment()) | Qt::TextWordWrap, line->text());
        QWindow* handle = p.windowHandle();
        const QPoint start = line->mapTo(&p, QPoint(text.left() + 1, text.center().y()));
        const QPoint end = line->mapTo(&p, QPoint(text.right() - 1, text.center().y() + 40));
        QTest::mousePress(handle, Qt::LeftButton, {}, start);
        // Multiplying before dividing keeps the integer steps even: step 5 is halfway and step 10
        // is exactly the end point.
        for (int step = 1; step <= 10; ++step)
            QTest::mouseMove(handle, start + (end - start) * step / 10, 16);
        QTest::mouseRelease(handle, Qt::LeftButton, {}, end, 16);
        QCOMPARE(bar->value(), 0);
        QVERIFY(line->hasSelectedText());
        QVERIFY2(line->selectedText().startsWith(QStringLiteral("14:32  line")),
                 qPrintable(line->selectedText()));

        // Emptied first, so that text left from before cannot pass for the copy.
        QApplication::clipboard()->clear();
        QTest::keyClick(line, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(), line->selectedText());

        // A double click on "line" selects that word.
        QLabel* second = p.lineLabels().at(1);
        const QRect secondText = second->fontMetrics().boundingRect(
            second->contentsRect(), int(second->alignment()) | Qt::TextWordWrap, second->text());
        // The width of "14:32  li" puts the pointer in the middle of the word "line", away from
        // the spaces on both sides.
        const int wordX = secondText.left() +
                          second->fontMetrics().horizontalAdvance(QStringLiteral("14:32  li"));
        QTest::mouseDClick(handle, Qt::LeftButton, {},
                           second->mapTo(&p, QPoint(wordX, secondText.center().y())));
        QCOMPARE(second->selectedText(), QStringLiteral("line"));
        QCOMPARE(bar->value(), 0);
    }
};

QTEST_MAIN(TestHistoryPage)
#include "tst_history_page.moc"
