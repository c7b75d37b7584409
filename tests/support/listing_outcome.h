#pragma once

#include <QByteArray>
#include <QString>

namespace ostrel::test {

// What the client reads from a server file listing, one line per element of the list: its
// size, its path, and its record or why it has none; or the one failure of the whole body, with
// its class and text. The two readers of a listing must give the same lines for every body:
// the document parser (parseJsonOrThrow(), RemoteFileEntry::fromJson()) ...
QString listingByDocument(const QByteArray& body);
// ... and the element reader (readListingElements(), remoteFileEntry()).
QString listingByElements(const QByteArray& body);

} // namespace ostrel::test
