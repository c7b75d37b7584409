// The two readers of a server file listing, the document parser and the element reader, on the
// same body: they must read the same elements, paths, records and sizes, or fail the same way,
// and neither may fail with anything but the client's own failures.
#include "fuzz_input.h"
#include "listing_outcome.h"

using namespace ostrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray body(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString byDocument = test::listingByDocument(body);
    const QString byElements = test::listingByElements(body);
    fuzz::require(byDocument == byElements, "both listing readers read the same",
                  QStringLiteral("document:\n%1\nelements:\n%2").arg(byDocument, byElements));
    fuzz::require(!byDocument.startsWith(u"other "), "a listing fails with a client failure only",
                  byDocument);
    return 0;
}
