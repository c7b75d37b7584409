/*
 * Translates the reachability Qt reports for the whole process into three states, and passes Qt's
 * change signal on as its own.
 */
#include "platform/network_status.h"

#include <QNetworkInformation>

namespace ostrel {

SystemNetworkStatus::SystemNetworkStatus(QObject* parent) : NetworkStatus(parent) {
    // The default backend: the one that follows the system's connection manager.
    if (!QNetworkInformation::instance())
        QNetworkInformation::loadDefaultBackend();
    // Without a backend nothing is connected, and reachability() answers Unknown. The signal
    // forwarded here drops Qt's argument, so a receiver has to call reachability() for the new
    // state.
    if (QNetworkInformation* information = QNetworkInformation::instance())
        connect(information, &QNetworkInformation::reachabilityChanged, this,
                &NetworkStatus::reachabilityChanged);
}

NetworkStatus::Reachability SystemNetworkStatus::reachability() const {
    const QNetworkInformation* information = QNetworkInformation::instance();
    if (!information)
        return Reachability::Unknown;
    switch (information->reachability()) {
    case QNetworkInformation::Reachability::Disconnected:
        return Reachability::Offline;
    case QNetworkInformation::Reachability::Local:
    case QNetworkInformation::Reachability::Site:
    case QNetworkInformation::Reachability::Online:
        return Reachability::Online;
    case QNetworkInformation::Reachability::Unknown:
        // Leaves for the return below, which also covers a value that no case names.
        break;
    }
    return Reachability::Unknown;
}

} // namespace ostrel
