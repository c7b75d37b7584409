#include "ostrel_desktop_app.h"

#include "components/cross_fade.h"
#include "components/platform_design.h"
#include "desktop_home.h"
#include "platform/desktop_notifier.h"
#include "platform/sync_tray.h"
#include "platform/window_frame.h"
#include "theme.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace ostrel {

namespace {
Q_LOGGING_CATEGORY(lcApp, "ostrel.app")

constexpr std::chrono::milliseconds kThemeChangeDuration(200);
} // namespace

bool isTextInput(const QWidget* widget) {
    if (qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget)) {
        return true;
    }
    if (const auto* edit = qobject_cast<const QTextEdit*>(widget)) {
        return !edit->isReadOnly();
    }
    if (const auto* edit = qobject_cast<const QPlainTextEdit*>(widget)) {
        return !edit->isReadOnly();
    }
    return false;
}

OstrelDesktopApp::OstrelDesktopApp(QApplication& application, Platform platform,
                                   std::optional<QLocale> initialLocale, QObject* parent)
    : QObject(parent), m_application(application) {
    m_application.setApplicationDisplayName(QStringLiteral("오스트렐"));
    m_appLocale.setLocale(initialLocale);
    applyTheme();
    connect(&m_appLocale, &AppLocale::changed, this, &OstrelDesktopApp::applyTheme);

    WindowFrame* windowFrame = platform.windowFrame;
    // A host window that is a widget is the screen's parent from the start, so the screen is
    // built and styled in place rather than styled again when it moves into the window.
    m_home = new DesktopHome(std::move(platform), m_appLocale, dynamic_cast<QWidget*>(windowFrame));
    if (windowFrame) {
        windowFrame->installContent(m_home);
    }
    m_application.installEventFilter(this);
}

OstrelDesktopApp::~OstrelDesktopApp() {
    m_application.removeEventFilter(this);
    m_tray.reset();
    delete m_home.data();
    QCoreApplication::removeTranslator(&m_qtTranslator);
}

DesktopHome* OstrelDesktopApp::home() const {
    return m_home;
}

bool OstrelDesktopApp::startTray() {
    if (!m_tray && m_home) {
        m_notifier = std::make_unique<DesktopNotifier>();
        m_tray = std::make_unique<SyncTray>(m_home->state(), m_appLocale, *m_home->window(),
                                            *m_notifier);
    }
    return m_tray && m_tray->isAvailable();
}

void OstrelDesktopApp::applyTheme() {
    // The pages show the language in effect, so its fonts lead: with no chosen language the
    // one resolved from the system's.
    const QLocale locale = m_appLocale.effectiveLocale();
    QLocale::setDefault(locale);
    // A change while the window is shown fades from the old look to the new one.
    if (m_home)
        crossFadeFromCurrentLook(m_home->window(), kThemeChangeDuration);
    wrapPlatformDesign(m_application, buildAppTheme(locale));

    QCoreApplication::removeTranslator(&m_qtTranslator);
    if (m_qtTranslator.load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                            QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(&m_qtTranslator);
    } else {
        qCDebug(lcApp) << "no Qt catalogue of standard texts for" << locale.name();
    }
}

bool OstrelDesktopApp::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::MouseButtonPress || !m_home || !watched->isWidgetType()) {
        return false;
    }
    auto* pressed = static_cast<QWidget*>(watched);
    if (pressed->window() != m_home->window()) {
        return false; // another window, a menu or a dialog
    }
    QWidget* focused = QApplication::focusWidget();
    if (!focused || !isTextInput(focused) || focused->window() != m_home->window()) {
        return false;
    }
    if (focused == pressed || focused->isAncestorOf(pressed)) {
        return false; // placing the cursor inside the field
    }
    focused->clearFocus();
    return false; // the press still reaches what was pressed
}

} // namespace ostrel
