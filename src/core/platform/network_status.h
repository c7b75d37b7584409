#pragma once

#include <QObject>

namespace ostrel {

// What the system says of the network, for work that waits for it (automatic sync). A facility
// of the host; none registered means the system does not say.
class NetworkStatus : public QObject {
    Q_OBJECT

public:
    enum class Reachability {
        Unknown, // the system does not say: try, and wait longer after each failure
        Offline, // no network at all: wait for reachabilityChanged before trying
        Online,  // some network (the internet, or only a local one): try
    };

    using QObject::QObject;
    virtual Reachability reachability() const = 0;

signals:
    void reachabilityChanged();
};

// The system's own report through QNetworkInformation's default backend (NetworkManager on
// Linux, the system's own elsewhere); Unknown where none loads. Lives on the thread that makes it.
class SystemNetworkStatus : public NetworkStatus {
    Q_OBJECT

public:
    explicit SystemNetworkStatus(QObject* parent = nullptr);
    Reachability reachability() const override;
};

} // namespace ostrel
