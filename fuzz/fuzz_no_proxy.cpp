// The no_proxy reader on any list, host and port ("host\nport\nlist"). Beyond running cleanly:
// "*" names every host, a list always names a host it lists with nothing else, and a list
// names a host whenever one of its entries alone does (entries are independent).
#include "fuzz_input.h"
#include "platform/no_proxy.h"

#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

using namespace ostrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QList<QByteArray> field = fuzz::fields(data, size, 3);
    const QString host = QString::fromUtf8(field[0]);
    bool isNumber = false;
    int port = field[1].toInt(&isNumber);
    if (!isNumber)
        port = 443;
    const QString list = QString::fromUtf8(field[2]);

    const bool matches = noProxyListMatches(list, host, port);
    const QString detail =
        QStringLiteral("host [%1] port %2 list [%3]").arg(host).arg(port).arg(list);
    fuzz::require(noProxyListMatches(QStringLiteral("*"), host, port), "* names every host",
                  detail);
    static const QRegularExpression separators(QStringLiteral("[,\\s]+"));
    bool anEntryMatches = false;
    for (const QString& entry : list.split(separators, Qt::SkipEmptyParts))
        anEntryMatches = anEntryMatches || noProxyListMatches(entry, host, port);
    fuzz::require(matches == anEntryMatches, "a list names what one of its entries names", detail);
    // A host as a request's address holds it names itself.
    QUrl address;
    address.setHost(host, QUrl::StrictMode);
    const QString urlHost = address.host(QUrl::FullyEncoded);
    if (address.isValid() && !urlHost.isEmpty())
        fuzz::require(noProxyListMatches(urlHost, urlHost, port), "a host alone names itself",
                      detail + QStringLiteral(" as [%1]").arg(urlHost));
    return 0;
}
