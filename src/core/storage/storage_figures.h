#pragma once

#include "json_util.h"

#include <optional>

namespace ostrel {

// The figures of a storage answer (GET /members/{id}/storage or /sync/files/storage), each
// member read as an integer; a member that is absent, null or not an integer (12.5 included)
// gives its fallback: 0, and kDefaultQuotaBytes for the quota.
struct StorageFigures {
    qint64 usedBytes = 0;
    qint64 quotaBytes = 0;
    qint64 fileCount = 0;
};
// Throws FormatError when the answer is not a JSON object.
StorageFigures readStorageFigures(const Json& answer);

// The size and number of the files a server listing names, of one uploader only when
// `uploader` is given; a size that is not an integer counts 0, and the sum saturates instead of
// overflowing. Throws StateError with malformedListingMessage() when an element is not an
// object.
struct ListedUsage {
    qint64 bytes = 0;
    qint64 files = 0;
};
ListedUsage listedUsage(const Json& list, std::optional<qint64> uploader);

// a + b, held at the limits of qint64 instead of overflowing.
qint64 saturatingAdd(qint64 a, qint64 b);

} // namespace ostrel
