/*
 * Decides for each request whether it goes through a proxy. The first rule that applies wins: the
 * direct endpoint, then (outside macOS and Windows) the no_proxy list, then the system's
 * configuration. A NoProxy entry means a direct connection.
 */
#include "platform/system_proxy_factory.h"

#include "platform/no_proxy.h"

#include <utility>

namespace ostrel {

namespace {

// An explicit port wins; otherwise https gives 443, http 80 and other schemes -1, so a direct
// endpoint on 443 also matches an https URL without a port.
int portOf(const QNetworkProxyQuery& query) {
    if (query.peerPort() > 0)
        return query.peerPort();
    const QString scheme = query.url().scheme().toLower();
    return scheme == u"https" ? 443 : scheme == u"http" ? 80 : -1;
}

#if !defined(Q_OS_DARWIN) && !defined(Q_OS_WIN)
// no_proxy wins over NO_PROXY when both are set, even when it is empty (as in curl).
QString noProxyList() {
    if (qEnvironmentVariableIsSet("no_proxy"))
        return qEnvironmentVariable("no_proxy");
    return qEnvironmentVariable("NO_PROXY");
}
#endif

} // namespace

SystemProxyFactory::SystemProxyFactory(std::optional<Endpoint> direct)
    : m_direct(std::move(direct)) {}

QList<QNetworkProxy> SystemProxyFactory::queryProxy(const QNetworkProxyQuery& query) {
    const QString host = query.peerHostName();
    const int port = portOf(query);
    if (m_direct && host.compare(m_direct->host, Qt::CaseInsensitive) == 0 &&
        port == m_direct->port)
        return {QNetworkProxy::NoProxy};
#if !defined(Q_OS_DARWIN) && !defined(Q_OS_WIN)
    if (noProxyListMatches(noProxyList(), host, port))
        return {QNetworkProxy::NoProxy};
#endif
    QList<QNetworkProxy> proxies = systemProxyForQuery(query);
    // The list is never left empty, because usesProxy() takes its first entry unchecked.
    if (proxies.isEmpty())
        proxies.append(QNetworkProxy::NoProxy);
    return proxies;
}

bool SystemProxyFactory::usesProxy(const QUrl& url) {
    return queryProxy(QNetworkProxyQuery(url)).constFirst().type() != QNetworkProxy::NoProxy;
}

} // namespace ostrel
