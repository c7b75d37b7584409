#pragma once

#include <QSize>
#include <QString>
#include <Qt>

#include <functional>

class QWidget;

namespace ostrel {

// The window-frame facility: the host's main window as the library sees it. The host creates
// the window hidden and with a custom frame; the library installs its content, places the
// window and shows it once the native window is ready.
//
// All calls run on the user-interface thread. The object is owned by the host and outlives
// everything the library starts.
class WindowFrame {
public:
    virtual ~WindowFrame() = default;

    // Runs action once the native window exists (soon after the call, from the event loop).
    virtual void runWhenReady(std::function<void()> action) = 0;

    virtual void setMinimumSize(QSize size) = 0;
    virtual void setSize(QSize size) = 0;
    // Centres the window on the available area of its screen.
    virtual void center() = 0;
    virtual void setTitle(const QString& title) = 0;
    virtual void show() = 0;

    // Makes content the window's only child, filling it; the window takes ownership. Installing
    // content changes neither the window's size nor its position.
    virtual void installContent(QWidget* content) = 0;

    // Moves the window with the mouse from the last press on it until the button is released:
    // through the window system when it can, otherwise by following the pointer.
    virtual void startSystemMove() = 0;
    // Resizes the window from the given edges in the same way.
    virtual void startSystemResize(Qt::Edges edges) = 0;

    // The system's window buttons sit at the top left inside the custom frame (macOS); the
    // title bar leaves room for them and draws no window buttons of its own.
    virtual bool systemButtonsInFrame() const = 0;
    // The height of the title-bar box.
    virtual int titleBarHeight() const = 0;

    // What the title bar's own window buttons do (where the system draws none).
    virtual void minimizeWindow() = 0;
    virtual void toggleMaximized() = 0;
    virtual bool windowMaximized() const = 0;
    virtual void closeWindow() = 0;
};

} // namespace ostrel
