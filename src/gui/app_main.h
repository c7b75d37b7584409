#pragma once

#include "platform/platform.h"

#include <QCoro/QCoroTask>
#include <QSize>
#include <QString>

#include <memory>

class QApplication;

namespace ostrel {

class OstrelDesktopApp;

// The window's placement when it is first shown.
inline constexpr QSize kWindowMinimumSize{980, 640};
inline constexpr QSize kWindowInitialSize{1180, 760};
inline const QString kWindowTitle = QStringLiteral("오스트렐");

// The entry of the application library, run once by the host after it created the application
// and registered the facilities (platform.windowFrame is the host's hidden window):
// 1. opens the preferences store (a store that cannot be opened leaves the defaults);
// 2. restores the interface language from "language_code" (none when absent or not one of
//    "ko", "en", "ja", "zh": the system's languages decide);
// 3. starts the root object, which it stores in `root` (the host keeps it for the program's
//    life; `root` must outlive the task);
// 4. puts the client in the system tray (where the desktop has one);
// 5. once the native window is ready: minimum size 980 x 640, size 1180 x 760, centred, titled
//    "오스트렐", shown. The window is never seen before it is placed. With `startInTray` and a
//    tray to start in, it is placed but not shown: the tray's Open shows it.
QCoro::Task<> appMain(QApplication& application, Platform platform,
                      std::unique_ptr<OstrelDesktopApp>& root, bool startInTray = false);

} // namespace ostrel
