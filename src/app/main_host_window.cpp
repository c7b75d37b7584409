#include "main_host_window.h"

#include <QEvent>
#include <QMetaObject>
#include <QMouseEvent>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>
#include <QWindow>
#include <QtGlobal>

#if defined(Q_OS_MACOS) && QT_VERSION < QT_VERSION_CHECK(6, 9, 0)
#include <objc/message.h>
#include <objc/runtime.h>
#endif

namespace ostrel {

namespace {

#if defined(Q_OS_MACOS) && QT_VERSION < QT_VERSION_CHECK(6, 9, 0)
// Qt before 6.9 has no window flag that lets the content reach the top edge under the system's
// title bar, so the native window is set up directly: full-size content view, a transparent
// title bar without its title, the system's window buttons kept.
void extendContentUnderTitleBar(WId nativeView) {
    constexpr unsigned long fullSizeContentView = 1UL << 15; // NSWindowStyleMaskFullSizeContentView
    constexpr long titleHidden = 1;                          // NSWindowTitleHidden
    const auto send = reinterpret_cast<id (*)(id, SEL)>(objc_msgSend);
    id window = send(reinterpret_cast<id>(nativeView), sel_registerName("window"));
    if (!window) {
        return;
    }
    const auto styleMask = reinterpret_cast<unsigned long (*)(id, SEL)>(objc_msgSend)(
        window, sel_registerName("styleMask"));
    reinterpret_cast<void (*)(id, SEL, unsigned long)>(objc_msgSend)(
        window, sel_registerName("setStyleMask:"), styleMask | fullSizeContentView);
    reinterpret_cast<void (*)(id, SEL, BOOL)>(objc_msgSend)(
        window, sel_registerName("setTitlebarAppearsTransparent:"), YES);
    reinterpret_cast<void (*)(id, SEL, long)>(objc_msgSend)(
        window, sel_registerName("setTitleVisibility:"), titleHidden);
}
#endif

constexpr int titleBarBoxHeight = 40;

Qt::CursorShape cursorForEdges(Qt::Edges edges) {
    const bool horizontal = edges & (Qt::LeftEdge | Qt::RightEdge);
    const bool vertical = edges & (Qt::TopEdge | Qt::BottomEdge);
    if (horizontal && vertical) {
        const bool falling =
            edges == (Qt::TopEdge | Qt::LeftEdge) || edges == (Qt::BottomEdge | Qt::RightEdge);
        return falling ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor;
    }
    return horizontal ? Qt::SizeHorCursor : Qt::SizeVerCursor;
}

} // namespace

MainHostWindow::MainHostWindow(QWidget* parent) : QWidget(parent), m_layout(new QVBoxLayout(this)) {
    setObjectName(QStringLiteral("mainHostWindow"));
    Qt::WindowFlags flags = Qt::Window;
    if (windowFrameFlags() & CustomFrame) {
#ifdef Q_OS_MACOS
        // The content reaches the top edge under a transparent title bar; the system keeps its
        // window buttons at the top left and its resizable frame. Qt 6.9 brought both flags;
        // the title bar's background goes only together with the expanded client area. Older
        // Qt gets the same from the native window once it exists (runWhenReady).
#if QT_VERSION >= QT_VERSION_CHECK(6, 9, 0)
        flags |= Qt::ExpandedClientAreaHint | Qt::NoTitleBarBackgroundHint;
#endif
#else
        flags |= Qt::FramelessWindowHint;
#endif
    }
    setWindowFlags(flags);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    // The window's size limits are the library's, not the content's.
    m_layout->setSizeConstraint(QLayout::SetNoConstraint);
    if (!(windowFrameFlags() & HiddenAtStart)) {
        QMetaObject::invokeMethod(this, &QWidget::show, Qt::QueuedConnection);
    }
}

void MainHostWindow::runWhenReady(std::function<void()> action) {
    // Creates the native window without showing it.
    [[maybe_unused]] const WId nativeView = winId();
#if defined(Q_OS_MACOS) && QT_VERSION < QT_VERSION_CHECK(6, 9, 0)
    if (windowFrameFlags() & CustomFrame) {
        extendContentUnderTitleBar(nativeView);
    }
#endif
    watchNativeWindow();
    QMetaObject::invokeMethod(
        this, [action = std::move(action)] { action(); }, Qt::QueuedConnection);
}

void MainHostWindow::setMinimumSize(QSize size) {
    QWidget::setMinimumSize(size);
}

void MainHostWindow::setSize(QSize size) {
    resize(size);
}

void MainHostWindow::center() {
    const QScreen* screen = this->screen();
    if (!screen) {
        return;
    }
    const QRect area = screen->availableGeometry();
    QRect placed =
        QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, frameGeometry().size(), area);
    // A window larger than the free area keeps its top-left corner on it: the title bar is the
    // only handle a frameless window has, and must stay within reach.
    placed.moveTo(qMax(placed.left(), area.left()), qMax(placed.top(), area.top()));
    move(placed.topLeft());
    m_placed = true;
}

void MainHostWindow::setTitle(const QString& title) {
    setWindowTitle(title);
}

void MainHostWindow::show() {
    QWidget::show();
    raise();
    activateWindow();
}

void MainHostWindow::bringToFront() {
    if (!m_placed && !isVisible()) {
        return;
    }
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    QWidget::show();
    raise();
    activateWindow();
}

void MainHostWindow::installContent(QWidget* content) {
    const QRect frame = geometry();
    m_layout->addWidget(content);
    content->show();
    if (geometry() != frame) {
        setGeometry(frame);
    }
}

void MainHostWindow::startSystemMove() {
    if (windowMaximized()) {
        return;
    }
    QWindow* handle = windowHandle();
    if (handle && handle->startSystemMove()) {
        return;
    }
    // No window manager that moves windows for us (a bare X server, some compositors).
    m_pointerDrag = PointerDrag{{}, m_lastPress, geometry()};
}

void MainHostWindow::startSystemResize(Qt::Edges edges) {
    if (!edges || windowMaximized()) {
        return;
    }
    QWindow* handle = windowHandle();
    if (handle && handle->startSystemResize(edges)) {
        return;
    }
    m_pointerDrag = PointerDrag{edges, m_lastPress, geometry()};
}

bool MainHostWindow::systemButtonsInFrame() const {
#ifdef Q_OS_MACOS
    return true;
#else
    return false;
#endif
}

int MainHostWindow::titleBarHeight() const {
    return titleBarBoxHeight;
}

void MainHostWindow::minimizeWindow() {
    showMinimized();
}

void MainHostWindow::toggleMaximized() {
    if (isMaximized()) {
        showNormal();
    } else {
        showMaximized();
    }
}

bool MainHostWindow::windowMaximized() const {
    return isMaximized() || isFullScreen();
}

void MainHostWindow::closeWindow() {
    close();
}

Qt::Edges MainHostWindow::resizeEdgesAt(QPoint pos) const {
    if (systemButtonsInFrame() || windowMaximized()) {
        return {};
    }
    Qt::Edges edges;
    if (pos.x() < resizeMargin) {
        edges |= Qt::LeftEdge;
    } else if (pos.x() >= width() - resizeMargin) {
        edges |= Qt::RightEdge;
    }
    if (pos.y() < resizeMargin) {
        edges |= Qt::TopEdge;
    } else if (pos.y() >= height() - resizeMargin) {
        edges |= Qt::BottomEdge;
    }
    return edges;
}

void MainHostWindow::watchNativeWindow() {
    if (m_watching || !windowHandle()) {
        return;
    }
    // The native window sees every mouse event before the widget under the pointer does, so
    // the edges work over any content.
    windowHandle()->installEventFilter(this);
    m_watching = true;
}

bool MainHostWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched != windowHandle()) {
        return QWidget::eventFilter(watched, event);
    }
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* press = static_cast<QMouseEvent*>(event);
        m_lastPress = press->globalPosition().toPoint();
        if (press->button() == Qt::LeftButton) {
            const Qt::Edges edges = resizeEdgesAt(press->position().toPoint());
            if (edges) {
                startSystemResize(edges);
                return true;
            }
        }
        break;
    }
    case QEvent::MouseMove: {
        auto* move = static_cast<QMouseEvent*>(event);
        if (m_pointerDrag) {
            if (move->buttons() & Qt::LeftButton) {
                followPointer(move->globalPosition().toPoint());
                return true;
            }
            m_pointerDrag.reset(); // the release went elsewhere
        }
        if (move->buttons() == Qt::NoButton) {
            updateEdgeCursor(move->position().toPoint());
        }
        break;
    }
    case QEvent::MouseButtonRelease:
        if (m_pointerDrag) {
            followPointer(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
            m_pointerDrag.reset();
        }
        break;
    case QEvent::Leave:
        updateEdgeCursor(QPoint(width() / 2, height() / 2));
        break;
    default:
        break;
    }
    return false;
}

void MainHostWindow::followPointer(QPoint globalPosition) {
    const PointerDrag& drag = *m_pointerDrag;
    const QPoint delta = globalPosition - drag.startPointer;
    if (!drag.edges) {
        move(drag.startGeometry.topLeft() + delta);
        return;
    }
    const QSize minimum = minimumSize();
    QRect rect = drag.startGeometry;
    if (drag.edges & Qt::LeftEdge) {
        rect.setLeft(qMin(rect.left() + delta.x(), rect.right() + 1 - minimum.width()));
    }
    if (drag.edges & Qt::RightEdge) {
        rect.setRight(qMax(rect.right() + delta.x(), rect.left() + minimum.width() - 1));
    }
    if (drag.edges & Qt::TopEdge) {
        rect.setTop(qMin(rect.top() + delta.y(), rect.bottom() + 1 - minimum.height()));
    }
    if (drag.edges & Qt::BottomEdge) {
        rect.setBottom(qMax(rect.bottom() + delta.y(), rect.top() + minimum.height() - 1));
    }
    setGeometry(rect);
}

void MainHostWindow::updateEdgeCursor(QPoint pos) {
    QWindow* handle = windowHandle();
    if (!handle) {
        return;
    }
    const Qt::Edges edges = resizeEdgesAt(pos);
    if (edges) {
        handle->setCursor(cursorForEdges(edges));
        m_edgeCursor = true;
    } else if (m_edgeCursor) {
        // Back to the cursor of whatever lies under the pointer.
        const QWidget* under = childAt(pos);
        handle->setCursor(under ? under->cursor() : cursor());
        m_edgeCursor = false;
    }
}

} // namespace ostrel
