#pragma once

#include <QList>
#include <QStringList>
#include <QWidget>

class QFrame;
class QLabel;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace ostrel {

class AppLocale;
class DesktopHomeState;
class Panel;

// The activity page: a panel with the fixed title "앱 작업 기록" and a box 370 high that holds
// either the empty-state text or the activity log, newest line on top, each line selectable,
// with thin dividers between lines. The list scrolls with the wheel and by dragging with the
// mouse. Lines are drawn into a small pool of labels that is reused, so a new log line costs no
// widget rebuild. state and appLocale must outlive the page.
class DesktopHistoryPage : public QWidget {
    Q_OBJECT

public:
    static constexpr int kBoxHeight = 370;

    DesktopHistoryPage(DesktopHomeState& state, AppLocale& appLocale, QWidget* parent = nullptr);

    void render();

    Panel* panel() const { return m_panel; }
    QLabel* emptyLabel() const { return m_empty; }
    QScrollArea* scrollArea() const { return m_scroll; }
    // The labels that show lines now, top to bottom.
    QList<QLabel*> lineLabels() const;

private:
    DesktopHomeState& m_state;
    Panel* m_panel;
    QStackedWidget* m_stack;
    QLabel* m_empty;
    QScrollArea* m_scroll;
    QVBoxLayout* m_lines;
    QList<QLabel*> m_labels;
    QList<QFrame*> m_dividers;
    QStringList m_shown;
    bool m_drawn = false;
};

} // namespace ostrel
