// The server address policy on any text typed or stored as the base URL. An accepted address
// is the trimmed text without its final slashes, accepted again as itself, and every request
// formed from it goes over HTTPS to a host that is neither local nor private: checked here with
// QHostAddress's own ranges, not the policy's rules. A refused one fails with one of the
// policy's three messages only.
#include "errors.h"
#include "fuzz_input.h"
#include "request_helpers.h"

#include <QHostAddress>
#include <QUrl>

#include <array>

using namespace ostrel;

namespace {
const QString kDefault = QStringLiteral("https://api.ostrel.example");

bool isPrivateIpv4(quint32 address) {
    static const std::array<std::pair<QHostAddress, int>, 6> ranges = {
        QHostAddress::parseSubnet(QStringLiteral("0.0.0.0/8")),
        QHostAddress::parseSubnet(QStringLiteral("10.0.0.0/8")),
        QHostAddress::parseSubnet(QStringLiteral("127.0.0.0/8")),
        QHostAddress::parseSubnet(QStringLiteral("169.254.0.0/16")),
        QHostAddress::parseSubnet(QStringLiteral("172.16.0.0/12")),
        QHostAddress::parseSubnet(QStringLiteral("192.168.0.0/16")),
    };
    const QHostAddress v4(address);
    return std::any_of(ranges.begin(), ranges.end(),
                       [&](const auto& range) { return v4.isInSubnet(range); });
}

// Whether a host that is an address literal names this machine or a private network.
bool isNonPublicAddress(const QString& host) {
    QString bare = host;
    if (bare.startsWith(u'[') && bare.endsWith(u']'))
        bare = bare.mid(1, bare.size() - 2);
    const QHostAddress address(bare);
    if (address.isNull())
        return false;
    if (address.isLoopback() || address.isLinkLocal() || address.isUniqueLocalUnicast() ||
        address == QHostAddress::AnyIPv6 || address == QHostAddress::AnyIPv4)
        return true;
    if (address.protocol() == QAbstractSocket::IPv4Protocol)
        return isPrivateIpv4(address.toIPv4Address());
    // IPv6 forms that carry an IPv4 address in their last 32 bits: mapped, compatible, NAT64.
    const Q_IPV6ADDR v6 = address.toIPv6Address();
    const quint32 tail =
        (quint32(v6[12]) << 24) | (quint32(v6[13]) << 16) | (quint32(v6[14]) << 8) | v6[15];
    for (const char* prefix : {"::ffff:0:0/96", "::/96", "64:ff9b::/96"}) {
        if (address.isInSubnet(QHostAddress::parseSubnet(QString::fromLatin1(prefix))))
            return isPrivateIpv4(tail) || tail <= 1;
    }
    return false;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    QString accepted;
    try {
        accepted = normalizeRemoteApiBaseUrl(text, kDefault);
    } catch (const StateError& refused) {
        fuzz::require(refused.message() == u"로컬 또는 사설망 API 주소는 사용할 수 없습니다." ||
                          refused.message() == u"API 주소는 HTTPS 원격 주소만 사용할 수 있습니다.",
                      "a refusal gives one of the policy's messages", refused.message());
        return 0;
    }
    const QString detail = QStringLiteral("[%1] -> [%2]").arg(text, accepted);
    QString expected = text.trimmed();
    if (expected.isEmpty())
        expected = kDefault;
    while (expected.endsWith(u'/'))
        expected.chop(1);
    fuzz::require(accepted == expected, "the accepted address is the trimmed text", detail);
    fuzz::require(normalizeRemoteApiBaseUrl(accepted, kDefault) == accepted,
                  "an accepted address is accepted as itself", detail);

    // As a request forms its address: the base URL followed by the path.
    for (const char* path : {"/groups", "/sync/files"}) {
        const QUrl request(accepted + QString::fromLatin1(path));
        fuzz::require(request.scheme().toLower() == u"https", "a request goes over HTTPS",
                      detail + u' ' + request.toString());
        fuzz::require(!isNonPublicAddress(request.host()),
                      "a request never goes to a local or private address",
                      detail + u' ' + request.host());
        fuzz::require(!isRefusedApiHost(request.host(), request.host()),
                      "a request goes to a host the policy accepts",
                      detail + u' ' + request.host());
    }
    return 0;
}
