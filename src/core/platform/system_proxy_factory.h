#pragma once

#include <QList>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QString>
#include <QUrl>

#include <optional>

namespace ostrel {

// The proxies of the client's requests, from the system's configuration as Qt reads it: on
// macOS and Windows the system's settings; on Linux https_proxy (or HTTPS_PROXY, then
// http_proxy) and no_proxy, through libproxy, which also reads the desktop's settings where
// its plug-ins are installed. An HTTPS request through an HTTP proxy is tunnelled with
// CONNECT, so the proxy sees the host name and port, never the request.
//
// On Linux no_proxy (or NO_PROXY) is also applied first, the way curl reads it
// (noProxyListMatches): the libproxy that Qt 6.4 uses on Debian 12 ignores "*" and does not
// let "example.com" cover the hosts below it, so a list written for the other tools would send
// those requests through the proxy.
//
// `direct` is the address and port the development mapping sends a host to: requests to it
// were already decided to go without a proxy (see QtHttpTransport).
class SystemProxyFactory : public QNetworkProxyFactory {
public:
    struct Endpoint {
        QString host;
        int port = 0;
    };

    explicit SystemProxyFactory(std::optional<Endpoint> direct = std::nullopt);

    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override;

    // Whether a request to url goes through a proxy.
    bool usesProxy(const QUrl& url);

private:
    std::optional<Endpoint> m_direct;
};

} // namespace ostrel
