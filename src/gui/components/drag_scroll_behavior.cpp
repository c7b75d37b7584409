/*
 * Turns left-button drags over a scroll area's contents into scroll bar movement. One event filter
 * watches the viewport and the widgets below it, and they share a single press state: a press
 * records the pointer and scroll bar positions, moves are measured against that record, and the
 * release ends it. Events that belong to a drag are consumed, so the widgets beneath do not
 * receive them.
 */
#include "components/drag_scroll_behavior.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QChildEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollBar>

namespace ostrel {

namespace {

// True when pos (in label's coordinates) lies on the label's selectable text.
bool onSelectableText(const QWidget* widget, const QPoint& pos) {
    const auto* label = qobject_cast<const QLabel*>(widget);
    if (!label || label->text().isEmpty() ||
        !(label->textInteractionFlags() & Qt::TextSelectableByMouse)) {
        return false;
    }
    const int flags = int(label->alignment()) | (label->wordWrap() ? Qt::TextWordWrap : 0);
    const QRect text =
        label->fontMetrics().boundingRect(label->contentsRect(), flags, label->text());
    // Two pixels of tolerance let a selection start just beside the glyphs.
    return text.adjusted(-2, -2, 2, 2).contains(pos);
}

// Scrolls the area while the left button drags anywhere in it, except from a press on a
// label's selectable text, which selects as usual.
class DragScroller : public QObject {
public:
    explicit DragScroller(QAbstractScrollArea* area) : QObject(area), m_area(area) {
        watch(area->viewport());
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::ChildAdded:
            if (QObject* child = static_cast<QChildEvent*>(event)->child();
                child && child->isWidgetType()) {
                // Widgets added later are picked up here with their whole subtree. Installing the
                // same filter again on a widget does not make it run twice.
                watch(static_cast<QWidget*>(child));
            }
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() != Qt::LeftButton || mouse->modifiers() != Qt::NoModifier) {
                break;
            }
            if (onSelectableText(static_cast<QWidget*>(watched), mouse->position().toPoint())) {
                // Idle lets the following moves through to the label, which needs them to extend
                // the selection.
                m_state = State::Idle;
                break;
            }
            m_state = State::Pressed;
            m_pressAt = mouse->globalPosition().toPoint();
            m_startValue = {m_area->horizontalScrollBar()->value(),
                            m_area->verticalScrollBar()->value()};
            return true;
        }
        case QEvent::MouseMove: {
            if (m_state == State::Idle) {
                break;
            }
            auto* mouse = static_cast<QMouseEvent*>(event);
            // The button is no longer down although no release was seen, so the drag ends here
            // instead of following a free pointer.
            if (!(mouse->buttons() & Qt::LeftButton)) {
                m_state = State::Idle;
                break;
            }
            // Global positions are needed because the watched widget itself moves while scrolling,
            // which would distort local ones.
            const QPoint moved = mouse->globalPosition().toPoint() - m_pressAt;
            if (m_state == State::Pressed &&
                moved.manhattanLength() >= QApplication::startDragDistance()) {
                m_state = State::Dragging;
            }
            if (m_state == State::Dragging) {
                // Values are set from the start of the press, not step by step, and the scroll bar
                // clamps them to its range. Starting at 200, a drag 30 pixels up gives 200 - (-30)
                // = 230.
                m_area->horizontalScrollBar()->setValue(m_startValue.x() - moved.x());
                m_area->verticalScrollBar()->setValue(m_startValue.y() - moved.y());
            }
            return true;
        }
        case QEvent::MouseButtonRelease:
            if (m_state != State::Idle &&
                static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
                m_state = State::Idle;
                return true;
            }
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    enum class State { Idle, Pressed, Dragging };

    void watch(QWidget* widget) {
        widget->installEventFilter(this);
        for (QObject* child : widget->children()) {
            if (child->isWidgetType()) {
                watch(static_cast<QWidget*>(child));
            }
        }
    }

    QAbstractScrollArea* m_area;
    State m_state = State::Idle;
    QPoint m_pressAt;
    QPoint m_startValue;
};

} // namespace

void DesktopDragScrollBehavior::apply(QAbstractScrollArea* area) {
    // The area is the scroller's parent and deletes it.
    new DragScroller(area);
}

} // namespace ostrel
