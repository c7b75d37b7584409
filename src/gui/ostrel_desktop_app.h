#pragma once

#include "localization/app_locale.h"
#include "platform/platform.h"

#include <QLocale>
#include <QObject>
#include <QPointer>
#include <QTranslator>

#include <memory>
#include <optional>

class QApplication;

namespace ostrel {

class DesktopHome;
class DesktopNotifier;
class SyncTray;

// The root of the user interface. It gives the application the theme of the interface
// language (style, palette, fonts of the locale, style sheet) and Qt's own catalogue of standard
// texts, and applies them again whenever the application locale changes; it holds the one
// screen, DesktopHome, installed in the host's window (or as a window of its own when there is
// no window frame); and a press anywhere in that window outside the text field that holds the
// keyboard focus takes the focus away from it, which ends editing there.
class OstrelDesktopApp : public QObject {
    Q_OBJECT

public:
    OstrelDesktopApp(QApplication& application, Platform platform,
                     std::optional<QLocale> initialLocale, QObject* parent = nullptr);
    // Deletes the screen (which disposes its state) before the locale it reads goes.
    ~OstrelDesktopApp() override;

    AppLocale& appLocale() { return m_appLocale; }
    DesktopHome* home() const;

    // Puts the client in the system tray and lets it notify the desktop of automatic runs (the
    // program does this once its window exists; tests of the screens do without). Returns
    // whether the desktop shows a tray icon.
    bool startTray();
    SyncTray* tray() const { return m_tray.get(); }
    DesktopNotifier* notifier() const { return m_notifier.get(); }

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyTheme();

    QApplication& m_application;
    AppLocale m_appLocale;
    QTranslator m_qtTranslator;
    QPointer<DesktopHome> m_home;
    std::unique_ptr<DesktopNotifier> m_notifier;
    std::unique_ptr<SyncTray> m_tray;
};

// True for the widgets that edit text (line edits, text edits, spin boxes).
bool isTextInput(const QWidget* widget);

} // namespace ostrel
