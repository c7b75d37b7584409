#pragma once

#include "platform/window_frame.h"

#include <QPoint>
#include <QRect>
#include <QWidget>

#include <optional>

class QVBoxLayout;

namespace ostrel {

// The main window of the program: a top-level widget with a custom frame (no title bar of the
// system's), hidden until the library shows it. It implements the window-frame facility the
// library places and shows it through, and it resizes from its edges, since a frameless window
// has no frame for the system to do that with.
class MainHostWindow : public QWidget, public WindowFrame {
    Q_OBJECT

public:
    // The window-frame flags the window answers.
    enum FrameFlag {
        CustomFrame = 1,   // no title bar of the system's; the content reaches the top edge
        HiddenAtStart = 2, // not shown when created; the library shows it once it is placed
    };
    static constexpr int windowFrameFlags() { return CustomFrame | HiddenAtStart; }

    // The width of the band along the window's edges that resizes it.
    static constexpr int resizeMargin = 6;

    explicit MainHostWindow(QWidget* parent = nullptr);

    // WindowFrame
    void runWhenReady(std::function<void()> action) override;
    void setMinimumSize(QSize size) override;
    void setSize(QSize size) override;
    void center() override;
    void setTitle(const QString& title) override;
    void show() override;
    void installContent(QWidget* content) override;
    void startSystemMove() override;
    void startSystemResize(Qt::Edges edges) override;
    bool systemButtonsInFrame() const override;
    int titleBarHeight() const override;
    void minimizeWindow() override;
    void toggleMaximized() override;
    bool windowMaximized() const override;
    void closeWindow() override;

    // Shows the window again if it was minimised or hidden (in the tray), raises it and makes it
    // the active window; nothing while the library has not placed it yet (it is then shown in
    // place shortly).
    void bringToFront();

    // The edges a press at pos (window coordinates) resizes; none away from the edges, while
    // maximised, and where the system frames the window.
    Qt::Edges resizeEdgesAt(QPoint pos) const;

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A move or resize that follows the pointer because the window system cannot do it.
    struct PointerDrag {
        Qt::Edges edges; // none: a move
        QPoint startPointer;
        QRect startGeometry;
    };

    void watchNativeWindow();
    void followPointer(QPoint globalPosition);
    void updateEdgeCursor(QPoint pos);

    QVBoxLayout* m_layout;
    QPoint m_lastPress;
    std::optional<PointerDrag> m_pointerDrag;
    bool m_edgeCursor = false;
    bool m_watching = false;
    bool m_placed = false; // the library has centred it, shown or not
};

} // namespace ostrel
