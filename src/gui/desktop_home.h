#pragma once

#include "home_state.h"
#include "platform/platform.h"
#include "user_interface.h"

#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <memory>

class QTimer;

namespace ostrel {

class AppLocale;
class DesktopWindowFrame;

// The home screen: owns the one DesktopHomeState for the life of the screen and shows, inside
// the window frame with its title bar, the sign-in screen while signed out and the home layout
// while signed in. It is also the state's UserInterface: transient messages near the bottom of
// the window, in a band the page gives up while the message shows (so a message never covers
// what it asks to correct), and the modal dialogs.
//
// Destroying the screen disposes the state (the screen is no longer shown) but does not free
// it: operations still running resume into a live object that tells them to stop. The state is
// freed with the application.
class DesktopHome : public QWidget, public UserInterface {
    Q_OBJECT

public:
    // platform.windowFrame may be null (the title bar then acts on this widget's window).
    DesktopHome(Platform platform, AppLocale& appLocale, QWidget* parent = nullptr);
    ~DesktopHome() override;

    DesktopHomeState& state() { return *m_state; }
    DesktopWindowFrame* windowFrame() const { return m_frame; }
    // The page shown below the title bar: the sign-in screen or the home layout.
    QWidget* page() const;

    // The transient message showing, or null.
    QLabel* transientMessage() const { return m_message; }
    // How long a transient message stays (4 s; tests shorten it).
    void setTransientMessageDuration(std::chrono::milliseconds duration);

    // UserInterface
    void showTransientMessage(const QString& message) override;
    QCoro::Task<bool> confirm(ConfirmRequest request) override;
    QCoro::Task<bool> confirmMassDeletion(MassDeletionRequest request) override;
    QCoro::Task<std::optional<std::pair<QString, QString>>>
    askPasswordReset(QString loginId) override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // Shows the page that matches `loggedIn`, building it only when that changes.
    void render();
    // Places the message near the bottom and keeps the band it takes free of the page.
    void placeTransientMessage();
    void keepFocusedInputInView();

    AppLocale& m_appLocale;
    DesktopHomeState* m_state;
    DesktopWindowFrame* m_frame;
    bool m_showingHome = false;
    QPointer<QLabel> m_message;
    QTimer* m_messageTimer;
};

} // namespace ostrel
