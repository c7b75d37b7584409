#pragma once

#include <QString>

namespace ostrel {

// Whether a no_proxy list names host:port, read as curl and most tools read it:
// - entries are separated by commas or white space; case does not matter;
// - "*" alone names every host;
// - "example.com", ".example.com" and "*.example.com" name example.com and every host below it
//   (but not "badexample.com");
// - an IP address names that address, a range in CIDR notation (10.0.0.0/8, fd00::/8) the
//   addresses in it; they never match a host name;
// - an entry may end with ":port" ("[::1]:8443" for IPv6) to name that port only.
// `port` is the port the connection goes to (443 for https when the address gives none).
bool noProxyListMatches(const QString& list, const QString& host, int port);

} // namespace ostrel
