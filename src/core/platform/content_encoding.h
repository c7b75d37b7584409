#pragma once

#include <QByteArray>

namespace ostrel {

// A body as the server sent it, decoded by its Content-Encoding: no coding (empty or
// "identity") or gzip. A request that names its own Accept-Encoding gets its body in this form
// from the transport, so that a large answer can be inflated on a worker thread instead of on
// the window's thread, where Qt inflates the answers it asked to be compressed.
//
// Throws FormatError for another coding, for data that is not valid gzip, and, as Qt does for
// the answers it inflates, for an output over 10 MiB that is more than 40 times the input
// (a decompression bomb).
QByteArray decodeContent(const QByteArray& body, const QByteArray& contentEncoding);

} // namespace ostrel
