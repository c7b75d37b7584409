#include "platform/no_proxy.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QStringList>

#include <optional>

namespace ostrel {

namespace {

// One entry split into what it names and the port it is limited to (nullopt: any port).
// Returns false for an entry that cannot be read (a port that is not a number).
bool splitPort(QString entry, QString& name, std::optional<int>& port) {
    QString portText;
    if (entry.startsWith(u'[')) {
        const qsizetype close = entry.indexOf(u']');
        if (close < 0)
            return false;
        name = entry.mid(1, close - 1);
        const QString rest = entry.mid(close + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(u':'))
                return false;
            portText = rest.mid(1);
        }
    } else if (entry.count(u':') == 1) {
        // host:port or IPv4:port; an IPv6 address has two colons or more.
        name = entry.section(u':', 0, 0);
        portText = entry.section(u':', 1);
    } else {
        name = entry;
    }
    if (!portText.isNull()) {
        bool ok = false;
        const int number = portText.toInt(&ok);
        if (!ok || number <= 0 || number > 65535)
            return false;
        port = number;
    }
    return true;
}

} // namespace

bool noProxyListMatches(const QString& list, const QString& host, int port) {
    QString hostName = host.toLower();
    if (hostName.startsWith(u'[') && hostName.endsWith(u']'))
        hostName = hostName.mid(1, hostName.size() - 2);
    if (hostName.endsWith(u'.'))
        hostName.chop(1);
    QHostAddress hostAddress;
    const bool hostIsAddress = hostAddress.setAddress(hostName);

    static const QRegularExpression separators(QStringLiteral("[,\\s]+"));
    for (const QString& rawEntry : list.toLower().split(separators, Qt::SkipEmptyParts)) {
        if (rawEntry == u"*")
            return true;
        QString name;
        std::optional<int> entryPort;
        if (!splitPort(rawEntry, name, entryPort) || name.isEmpty())
            continue;
        if (entryPort && *entryPort != port)
            continue;
        // A trailing dot says nothing more, of an address as of a domain: the host loses its
        // own above, so "10.1.2.3." names 10.1.2.3.
        if (name.endsWith(u'.'))
            name.chop(1);

        if (name.contains(u'/')) {
            const std::pair<QHostAddress, int> range = QHostAddress::parseSubnet(name);
            if (hostIsAddress && !range.first.isNull() && hostAddress.isInSubnet(range))
                return true;
            continue;
        }
        const QHostAddress entryAddress(name);
        if (!entryAddress.isNull()) {
            if (hostIsAddress && hostAddress.isEqual(entryAddress))
                return true;
            continue;
        }
        if (hostIsAddress)
            continue;
        // A domain: its leading "*" or "." says nothing more.
        if (name.startsWith(u'*'))
            name.remove(0, 1);
        if (name.startsWith(u'.'))
            name.remove(0, 1);
        if (name.isEmpty())
            continue;
        if (hostName == name || hostName.endsWith(u'.' + name))
            return true;
    }
    return false;
}

} // namespace ostrel
