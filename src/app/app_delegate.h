#pragma once

#include <QObject>

class QApplication;

namespace ostrel {

// The application's behaviour towards the system: the program quits when its last window
// closes, and on macOS it declares that its saved window state is restored securely.
class AppDelegate : public QObject {
    Q_OBJECT

public:
    explicit AppDelegate(QApplication& application);

    static constexpr bool terminatesAfterLastWindowClosed() { return true; }
    static constexpr bool supportsSecureRestorableState() { return true; }
};

} // namespace ostrel
