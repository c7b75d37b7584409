#include "app_main.h"

#include "components/accessibility.h"
#include "localization/app_locale.h"
#include "ostrel_desktop_app.h"
#include "platform/preferences.h"
#include "platform/window_frame.h"

#include <QLoggingCategory>

#include <exception>

namespace ostrel {

namespace {
Q_LOGGING_CATEGORY(lcMain, "ostrel.main")
} // namespace

QCoro::Task<> appMain(QApplication& application, Platform platform,
                      std::unique_ptr<OstrelDesktopApp>& root, bool startInTray) {
    // The host has made the toolkit ready: the application object exists, so the client's own
    // accessibility interfaces go before the toolkit's.
    installAccessibleInterfaces();

    // The stored language is read before the first screen exists, so that screen already
    // speaks it.
    std::optional<QString> languageCode;
    Preferences preferences(platform.preferences, platform.credentials);
    try {
        co_await preferences.open();
        languageCode = preferences.cachedString(languageCodeKey.toString());
    } catch (const std::exception& failure) {
        qCWarning(lcMain) << "preferences store unavailable, starting with defaults:"
                          << failure.what();
    }
    const std::optional<QLocale> locale = localeFromLanguageCode(languageCode);

    WindowFrame* frame = platform.windowFrame;
    root = std::make_unique<OstrelDesktopApp>(application, std::move(platform), locale);
    // Without a tray to start in, the window is shown: a client nobody can reach is no use.
    const bool hidden = root->startTray() && startInTray;

    if (frame) {
        frame->runWhenReady([frame, hidden] {
            frame->setMinimumSize(kWindowMinimumSize);
            frame->setSize(kWindowInitialSize);
            frame->center();
            frame->setTitle(kWindowTitle);
            if (!hidden)
                frame->show();
        });
    }
}

} // namespace ostrel
