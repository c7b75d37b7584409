#include "app_delegate.h"

#include "app_config.h"

#include <QApplication>

#ifdef Q_OS_MACOS
#include <objc/message.h>
#include <objc/runtime.h>
#endif

namespace ostrel {

#ifdef Q_OS_MACOS
namespace {

// -[NSApplicationDelegate applicationSupportsSecureRestorableState:]
bool answerSecureRestorableState(id, SEL, id) {
    return AppDelegate::supportsSecureRestorableState();
}

// Adds the answer to the class of the delegate Qt installs for NSApp (Qt does not give one).
// An existing implementation is left as it is.
void declareSecureRestorableState() {
    const auto send = reinterpret_cast<id (*)(id, SEL)>(objc_msgSend);
    id application = send(reinterpret_cast<id>(objc_getClass("NSApplication")),
                          sel_registerName("sharedApplication"));
    id delegate = application ? send(application, sel_registerName("delegate")) : nil;
    if (!delegate) {
        return;
    }
#if defined(__arm64__) || defined(__aarch64__)
    const char* types = "B@:@";
#else
    const char* types = "c@:@";
#endif
    class_addMethod(object_getClass(delegate),
                    sel_registerName("applicationSupportsSecureRestorableState:"),
                    reinterpret_cast<IMP>(answerSecureRestorableState), types);
}

} // namespace
#endif

AppDelegate::AppDelegate(QApplication& application) {
    application.setQuitOnLastWindowClosed(terminatesAfterLastWindowClosed());
    QCoreApplication::setApplicationName(QStringLiteral("Ostrel Desktop"));
    QCoreApplication::setApplicationVersion(QString::fromUtf8(config::appVersion));
    // Ties the windows to the installed desktop entry (its name and icon; the app id on
    // Wayland).
    QGuiApplication::setDesktopFileName(QString::fromUtf8(config::appId));
#ifdef Q_OS_MACOS
    declareSecureRestorableState();
#endif
}

} // namespace ostrel
