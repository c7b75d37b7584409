/*
 * Draws the window's own title bar and turns presses on it into window actions. The left part is
 * the drag area with logo and title, watched through eventFilter(); then come the language
 * selector and, where the system does not put its own buttons in the frame, three drawn window
 * buttons. Each action goes to the WindowFrame when there is one, else to the top-level widget.
 * refresh() brings the buttons in line with the window state and the language; it runs at the end
 * of construction, on show, and on a change of either.
 */
#include "components/desktop_title_bar.h"

#include "components/accessibility.h"
#include "components/brand_logo.h"
#include "components/ellipsis_label.h"
#include "components/language_selector.h"
#include "localization/app_locale.h"
#include "platform/window_frame.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>
#include <QWindow>

namespace ostrel {

namespace {

// Left margin of the drag row that keeps the logo clear of the system's buttons when these lie in
// the frame.
constexpr int macSystemButtonsMargin = 76;
constexpr int leadingMargin = 14;
constexpr int logoSize = 18;
constexpr int titlePixelSize = 13;
constexpr int windowButtonWidth = 46;
// Height of the bar when no WindowFrame gives one.
constexpr int fallbackTitleBarHeight = 40;
const QColor closeHoverColor(0xC4, 0x2B, 0x1C);

// The application logo drawn at a fixed logical size, sharp at any device pixel ratio.
class LogoMark : public QWidget {
public:
    explicit LogoMark(int size, QWidget* parent = nullptr) : QWidget(parent) {
        setFixedSize(size, size);
        // The logo lies in the drag area; letting the mouse through makes a drag that starts on it
        // move the window too.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setObjectName(QStringLiteral("titleBarLogo"));
        setAccessibleName(QStringLiteral("오스트렐"));
        setAccessibleRole(this, QAccessible::Graphic);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.drawImage(QRectF(rect()), brandLogo());
    }
};

// A window button of the title bar, drawn with thin strokes in the text colour; the close
// button turns red under the pointer, as on Windows and most Linux desktops.
class WindowButton : public QAbstractButton {
public:
    enum class Kind { Minimize, Maximize, Restore, Close };

    WindowButton(Kind kind, QWidget* parent) : QAbstractButton(parent), m_kind(kind) {
        // Tab reaches the buttons, but a click does not take the focus away from the field in use.
        // The hover attribute below makes Qt repaint on enter and leave, which the fill in
        // paintEvent() depends on.
        setFocusPolicy(Qt::TabFocus);
        setCursor(Qt::ArrowCursor);
        setAttribute(Qt::WA_Hover);
    }

    // Lets refresh() switch the middle button between Maximize and Restore.
    void setKind(Kind kind) {
        m_kind = kind;
        update();
    }
    Kind kind() const { return m_kind; }

    QSize sizeHint() const override { return {windowButtonWidth, fallbackTitleBarHeight}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // isDown() keeps the fill during a press from the keyboard, when the pointer may be
        // elsewhere.
        const bool hovered = underMouse() || isDown();
        QColor glyph = palette().color(QPalette::WindowText);
        if (hovered) {
            const QColor fill =
                m_kind == Kind::Close ? closeHoverColor : palette().color(QPalette::AlternateBase);
            // darker(106) divides the brightness by 1.06, a slight dip as feedback for the press.
            // The close button keeps the same red when pressed.
            painter.fillRect(rect(), isDown() && m_kind != Kind::Close ? fill.darker(106) : fill);
            if (m_kind == Kind::Close) {
                glyph = Qt::white;
            }
        }
        if (hasFocus()) {
            QPen focus(palette().color(QPalette::Highlight), 1.5);
            painter.setPen(focus);
            // Moved in so that the 1.5 wide pen stays wholly inside the button: at a width of 46
            // the frame runs from 1.5 to 44.5.
            painter.drawRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5));
        }

        QPen pen(glyph, 1.0);
        pen.setCapStyle(Qt::SquareCap);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // For a button of 46 x 40 the centre is (23, 20), so a glyph fits into x 18 to 28 and y 15
        // to 25.
        const QPointF c = QRectF(rect()).center();
        const qreal h = 5.0; // half the glyph's size
        switch (m_kind) {
        case Kind::Minimize:
            painter.drawLine(QPointF(c.x() - h, c.y()), QPointF(c.x() + h, c.y()));
            break;
        case Kind::Maximize:
            painter.drawRect(QRectF(c.x() - h, c.y() - h, 2 * h, 2 * h));
            break;
        case Kind::Restore: {
            // Two overlapping squares of side 8 share the 10 x 10 box. With the centre at (23, 20)
            // the front one covers x 18 to 26 and y 17 to 25.
            const qreal s = 2 * h - 2;
            painter.drawRect(QRectF(c.x() - h, c.y() - h + 2, s, s));
            // Traces only the part of the back square that the front one leaves visible: from (20,
            // 17) up to (20, 15), right to (28, 15), down to (28, 23) and left to (26, 23).
            QPainterPath back;
            back.moveTo(c.x() - h + 2, c.y() - h + 2);
            back.lineTo(c.x() - h + 2, c.y() - h);
            back.lineTo(c.x() + h, c.y() - h);
            back.lineTo(c.x() + h, c.y() + h - 2);
            back.lineTo(c.x() + h - 2, c.y() + h - 2);
            painter.drawPath(back);
            break;
        }
        case Kind::Close:
            painter.drawLine(QPointF(c.x() - h, c.y() - h), QPointF(c.x() + h, c.y() + h));
            painter.drawLine(QPointF(c.x() - h, c.y() + h), QPointF(c.x() + h, c.y() - h));
            break;
        }
    }

private:
    Kind m_kind;
};

// The names of the window buttons come from Qt's own catalogue of standard texts, which the
// root object loads for the interface language.
QString standardText(const char* source) {
    // The context must be the one Qt's catalogue uses for these words; without a matching entry
    // translate() returns the English source text.
    return QCoreApplication::translate("QMdiSubWindow", source);
}

} // namespace

DesktopTitleBar::DesktopTitleBar(WindowFrame* frame, AppLocale& appLocale, Preferences& preferences,
                                 QWidget* parent)
    : QWidget(parent), m_frame(frame), m_appLocale(appLocale), m_dragArea(new QWidget(this)),
      m_title(new EllipsisLabel(Qt::ElideRight, 1, m_dragArea)),
      m_languageSelector(new LanguageSelector(appLocale, preferences, this)) {
    setObjectName(QStringLiteral("titleBar"));
    // Comes before the buttons are built, since they take their height from height().
    setFixedHeight(m_frame ? m_frame->titleBarHeight() : fallbackTitleBarHeight);
    setAutoFillBackground(false);

    m_dragArea->setObjectName(QStringLiteral("titleBarDragArea"));
    // The drag area is a plain QWidget, so its mouse events are handled in eventFilter() rather
    // than in a subclass.
    m_dragArea->installEventFilter(this);
    auto* dragRow = new QHBoxLayout(m_dragArea);
    dragRow->setContentsMargins(systemButtonsInFrame() ? macSystemButtonsMargin : leadingMargin, 0,
                                8, 0);
    dragRow->setSpacing(8);
    dragRow->addWidget(new LogoMark(logoSize, m_dragArea));
    QFont titleFont = m_title->font();
    titleFont.setPixelSize(titlePixelSize);
    titleFont.setWeight(QFont::Bold);
    m_title->setFont(titleFont);
    m_title->setObjectName(QStringLiteral("titleBarTitle"));
    m_title->setText(QStringLiteral("오스트렐"));
    m_title->setShrinkable(true);
    m_title->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Presses on the title fall through to the drag area, as they do on the logo.
    m_title->setAttribute(Qt::WA_TransparentForMouseEvents);
    dragRow->addWidget(m_title, 1);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(m_dragArea, 1);
    row->addWidget(m_languageSelector, 0, Qt::AlignVCenter);

    if (systemButtonsInFrame()) {
        row->addSpacing(8);
    } else {
        row->addSpacing(8);
        auto* minimize = new WindowButton(WindowButton::Kind::Minimize, this);
        auto* maximize = new WindowButton(WindowButton::Kind::Maximize, this);
        auto* close = new WindowButton(WindowButton::Kind::Close, this);
        for (WindowButton* button : {minimize, maximize, close}) {
            button->setFixedSize(windowButtonWidth, height());
            row->addWidget(button);
        }
        minimize->setObjectName(QStringLiteral("minimizeButton"));
        maximize->setObjectName(QStringLiteral("maximizeButton"));
        close->setObjectName(QStringLiteral("closeButton"));
        connect(minimize, &QAbstractButton::clicked, this, &DesktopTitleBar::minimizeWindow);
        connect(maximize, &QAbstractButton::clicked, this, &DesktopTitleBar::toggleMaximized);
        connect(close, &QAbstractButton::clicked, this, &DesktopTitleBar::closeWindow);
        // Set only in this branch; refresh() takes a null m_minimize as the sign that there are no
        // drawn buttons to update.
        m_minimize = minimize;
        m_maximize = maximize;
        m_close = close;
    }

    connect(&m_appLocale, &AppLocale::changed, this, &DesktopTitleBar::refresh);
    refresh();
}

// Asks the frame first; without one, macOS counts as having its buttons in the frame and other
// platforms do not. The answer decides the left margin, whether window buttons are built, and
// whether a double click is handled here.
bool DesktopTitleBar::systemButtonsInFrame() const {
    if (m_frame) {
        return m_frame->systemButtonsInFrame();
    }
#ifdef Q_OS_MACOS
    return true;
#else
    return false;
#endif
}

// Watches two objects: the drag area for its mouse events and the top-level window for changes of
// its state. Returning true ends the event here; false lets the drag area handle it as usual.
bool DesktopTitleBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_dragArea) {
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* press = static_cast<QMouseEvent*>(event);
            if (press->button() == Qt::LeftButton) {
                // The move starts with the drag, not the press, so that a double click still
                // reaches the title bar.
                m_pressPosition = press->globalPosition().toPoint();
                return true;
            }
            break;
        }
        case QEvent::MouseMove: {
            auto* move = static_cast<QMouseEvent*>(event);
            // The distance is counted as |dx| + |dy|: with a start distance of 10, a shift of (6,
            // 4) is enough. A smaller tremble during a click moves nothing.
            if ((move->buttons() & Qt::LeftButton) && m_pressPosition &&
                (move->globalPosition().toPoint() - *m_pressPosition).manhattanLength() >=
                    QApplication::startDragDistance()) {
                // Cleared first, so that one press starts at most one move.
                m_pressPosition.reset();
                startMove();
                return true;
            }
            break;
        }
        case QEvent::MouseButtonRelease:
            // A double click arrives in place of the second press and records no position; without
            // this reset, a drag that follows it would be measured from the first press.
            m_pressPosition.reset();
            break;
        case QEvent::MouseButtonDblClick:
            if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton &&
                !systemButtonsInFrame()) {
                toggleMaximized();
                return true;
            }
            break;
        default:
            break;
        }
        return false;
    }
    // The window can be maximized or restored by other means than these buttons, so the glyph and
    // texts follow the window's own event, which is still passed on.
    if (watched == m_watchedWindow && event->type() == QEvent::WindowStateChange) {
        refresh();
    }
    return QWidget::eventFilter(watched, event);
}

void DesktopTitleBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    painter.fillRect(QRect(0, height() - 1, width(), 1), palette().color(QPalette::Mid));
}

void DesktopTitleBar::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Sent when the root object installs Qt's catalogue for a new interface language.
    if (event->type() == QEvent::LanguageChange) {
        refresh();
    }
}

void DesktopTitleBar::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The top-level widget is known once the frame is placed in the window.
    if (m_watchedWindow != window()) {
        if (m_watchedWindow) {
            m_watchedWindow->removeEventFilter(this);
        }
        m_watchedWindow = window();
        m_watchedWindow->installEventFilter(this);
    }
    // Catches a change of state that happened while the window was not yet watched.
    refresh();
}

void DesktopTitleBar::startMove() {
    if (m_frame) {
        m_frame->startSystemMove();
    } else if (QWindow* handle = window()->windowHandle()) {
        // Reached only once the native window exists; before that windowHandle() is null and the
        // drag has no effect.
        handle->startSystemMove();
    }
}

void DesktopTitleBar::minimizeWindow() {
    if (m_frame) {
        m_frame->minimizeWindow();
    } else {
        window()->showMinimized();
    }
}

// The direction follows the current state, so the button and a double click each maximize and
// restore.
void DesktopTitleBar::toggleMaximized() {
    if (m_frame) {
        m_frame->toggleMaximized();
    } else if (window()->isMaximized()) {
        window()->showNormal();
    } else {
        window()->showMaximized();
    }
}

void DesktopTitleBar::closeWindow() {
    if (m_frame) {
        m_frame->closeWindow();
    } else {
        window()->close();
    }
}

bool DesktopTitleBar::windowMaximized() const {
    // Has to ask the same side that toggleMaximized() drives, or the glyph could disagree with
    // what the next press does.
    return m_frame ? m_frame->windowMaximized() : window()->isMaximized();
}

void DesktopTitleBar::refresh() {
    if (!m_minimize) {
        return;
    }
    const bool maximized = windowMaximized();
    // The constructor stores a WindowButton in m_maximize, which is what makes this cast valid.
    static_cast<WindowButton*>(m_maximize)
        ->setKind(maximized ? WindowButton::Kind::Restore : WindowButton::Kind::Maximize);
    const QString minimizeText = standardText("Minimize");
    // The text names what a press will do, not the present state: a maximized window offers
    // Restore.
    const QString maximizeText = maximized ? standardText("Restore") : standardText("Maximize");
    const QString closeText = standardText("Close");
    // The buttons show a drawn glyph and no text, so the same words serve as tooltip and as
    // accessible name.
    m_minimize->setToolTip(minimizeText);
    m_minimize->setAccessibleName(minimizeText);
    m_maximize->setToolTip(maximizeText);
    m_maximize->setAccessibleName(maximizeText);
    m_close->setToolTip(closeText);
    m_close->setAccessibleName(closeText);
}

} // namespace ostrel
