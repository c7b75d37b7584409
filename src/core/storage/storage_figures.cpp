/*
 * Turns parsed server JSON into byte and file counts, either from a storage answer or by adding up
 * the entries of a file listing. Both readers are lenient about single members but throw when the
 * JSON has the wrong shape, before any figure is returned.
 */
#include "storage/storage_figures.h"

#include "errors.h"
#include "home_state.h"
#include "sync/server_listing.h"

#include <limits>

namespace ostrel {

namespace {
// The member read as an integer; fallback when absent, null or not an integer (12.5 included).
qint64 intOr(const Json& object, const char* key, qint64 fallback) {
    const Json* value = jsonMember(object, key);
    if (!value)
        return fallback;
    return jsonInt(*value).value_or(fallback);
}
} // namespace

qint64 saturatingAdd(qint64 a, qint64 b) {
    qint64 sum = 0;
    // Overflow needs both operands to have the same sign, so the sign of b alone tells which limit
    // was passed: the maximum plus 1 stays at the maximum.
    if (__builtin_add_overflow(a, b, &sum))
        return b < 0 ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
    return sum;
}

StorageFigures readStorageFigures(const Json& answer) {
    if (!answer.is_object())
        throw FormatError(QStringLiteral("The storage answer is not an object"));
    StorageFigures figures;
    figures.usedBytes = intOr(answer, "used_bytes", 0);
    figures.quotaBytes = intOr(answer, "quota_bytes", kDefaultQuotaBytes);
    figures.fileCount = intOr(answer, "file_count", 0);
    return figures;
}

ListedUsage listedUsage(const Json& list, std::optional<qint64> uploader) {
    ListedUsage usage;
    // Checked in a pass of its own, so a malformed element is refused whichever uploader is asked
    // for.
    for (const Json& element : list) {
        if (!element.is_object())
            throw StateError(malformedListingMessage());
    }
    for (const Json& element : list) {
        if (uploader) {
            const Json* listedUploader = jsonMember(element, "uploader_member_id");
            // An uploader id that is not an integer gives an empty optional, which never equals
            // the one asked for, so the entry is skipped.
            if (!listedUploader || jsonInt(*listedUploader) != uploader)
                continue;
        }
        usage.bytes = saturatingAdd(usage.bytes, intOr(element, "size_bytes", 0));
        ++usage.files;
    }
    return usage;
}

} // namespace ostrel
