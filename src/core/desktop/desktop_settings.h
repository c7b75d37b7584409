#pragma once

#include <QString>

namespace ostrel {

// The preference key that turns the notifications of automatic sync off: "false" when off;
// absent (the default) or anything else is on.
QString notificationsKey();
// The preference key that says the notice of a window closed into the tray was shown ("true");
// it is shown once, never again.
QString trayNoticeShownKey();

} // namespace ostrel
