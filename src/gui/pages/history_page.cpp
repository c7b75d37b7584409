/*
 * Shows the activity log of the home state in a box of fixed height. The constructor builds both
 * faces of the stack, the empty text and the scrolling list, then connects the state's change
 * signal to render(). That method compares the log with m_shown, the copy last drawn, refills the
 * label pool and picks the face; lineLabels() uses the length of the same copy.
 */
#include "pages/history_page.h"

#include "components/drag_scroll_behavior.h"
#include "components/icons.h"
#include "components/panel.h"
#include "components/screen_style.h"
#include "home_state.h"
#include "pages/page_shell.h"

#include <QFrame>
#include <QLabel>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace ostrel {

namespace {
const QString kTitle = QStringLiteral("앱 작업 기록");
const QString kEmptyText = QStringLiteral("이번 실행 중 앱 작업 메시지가 여기에 표시됩니다.");
} // namespace

DesktopHistoryPage::DesktopHistoryPage(DesktopHomeState& state, AppLocale&, QWidget* parent)
    : QWidget(parent), m_state(state), m_stack(new QStackedWidget), m_empty(new QLabel),
      m_scroll(new QScrollArea), m_lines(nullptr) {
    setObjectName(QStringLiteral("desktopHistoryPage"));
    m_stack->setFixedHeight(kBoxHeight);

    m_empty->setText(kEmptyText);
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setWordWrap(true);
    setTextStyle(m_empty, 13, QFont::Normal);
    setMuted(m_empty);
    m_stack->addWidget(m_empty);

    m_scroll->setObjectName(QStringLiteral("activityLogList"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("activityLogContent"));
    content->setAutoFillBackground(false);
    // A line reached with Tab shows that it has the focus (its text can then be selected and
    // copied from the keyboard).
    content->setStyleSheet(
        QStringLiteral("QLabel#activityLine { border: 1px solid transparent; border-radius: 4px; }"
                       "QLabel#activityLine:focus { border-color: %1; }")
            .arg(ScreenColors::of(this).accent.name()));
    m_lines = new QVBoxLayout(content);
    m_lines->setContentsMargins(0, 0, 6, 0);
    m_lines->setSpacing(0);
    // The stretch stays the last item: it keeps a short log at the top, and render() inserts in
    // front of it.
    m_lines->addStretch(1);
    // Called after the layout is set, as QScrollArea needs for its content to show; the scroll
    // area now owns the widget.
    m_scroll->setWidget(content);
    DesktopDragScrollBehavior::apply(m_scroll);
    m_stack->addWidget(m_scroll);

    m_panel = new Panel(IconName::List, m_stack);
    m_panel->setObjectName(QStringLiteral("activityPanel"));
    m_panel->setTitle(kTitle);

    // Shown directly, without the page frame; the margins match the other page.
    auto* column = new QVBoxLayout(this);
    const int margin = DesktopPageShell::kPageMargin;
    column->setContentsMargins(margin, margin - 4, margin, margin);
    column->addWidget(m_panel);
    column->addStretch(1);

    connect(&m_state, &DesktopHomeState::changed, this, &DesktopHistoryPage::render);
    // The signal reports only later changes, so the log that exists already is drawn here.
    render();
}

QList<QLabel*> DesktopHistoryPage::lineLabels() const {
    // The pool may be longer than the log: with 5 labels and 3 lines, the first 3 are returned and
    // the 2 hidden ones left out.
    return m_labels.mid(0, m_shown.size());
}

void DesktopHistoryPage::render() {
    const QStringList& log = m_state.activityLog;
    // m_drawn lets the first call through even for an empty log, which would equal the empty
    // m_shown and leave the face unchosen.
    if (m_drawn && log == m_shown) {
        return;
    }
    m_drawn = true;
    m_shown = log;
    // Grow the pool to the longest log seen; labels past the log's end are hidden.
    while (m_labels.size() < log.size()) {
        // Each label but the first gets a divider above it, so the divider at index - 1 belongs to
        // the label at index.
        if (!m_labels.isEmpty()) {
            auto* divider = new QFrame;
            divider->setObjectName(QStringLiteral("logDivider"));
            divider->setFixedHeight(1);
            m_lines->insertWidget(m_lines->count() - 1, divider);
            m_dividers.append(divider);
        }
        auto* label = new QLabel;
        label->setObjectName(QStringLiteral("activityLine"));
        label->setWordWrap(true);
        label->setContentsMargins(4, 8, 4, 8);
        // Log text with angle brackets is shown as written and not read as markup.
        label->setTextFormat(Qt::PlainText);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        label->setFocusPolicy(Qt::TabFocus);
        setTextStyle(label, 13, QFont::Normal);
        m_lines->insertWidget(m_lines->count() - 1, label);
        m_labels.append(label);
    }
    for (qsizetype index = 0; index < m_labels.size(); ++index) {
        const bool shown = index < log.size();
        QLabel* label = m_labels.at(index);
        // Labels belong to positions, not to messages: when b, a becomes c, b, a, the first two
        // get new texts and a third label takes a.
        if (shown && label->text() != log.at(index)) {
            label->setText(log.at(index));
            label->setAccessibleName(log.at(index));
        }
        label->setVisible(shown);
        if (index > 0) {
            m_dividers.at(index - 1)->setVisible(shown);
        }
    }
    // The cast gives both branches one pointer type, which the conditional operator requires.
    m_stack->setCurrentWidget(log.isEmpty() ? static_cast<QWidget*>(m_empty) : m_scroll);
}

} // namespace ostrel
