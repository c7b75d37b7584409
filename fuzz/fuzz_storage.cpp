// Storage answers and the file-list fallback of the storage figures: any body gives figures
// or fails with the client's own failure; sums never overflow (UBSan would stop the run), and
// the figures format as text.
#include "errors.h"
#include "fuzz_input.h"
#include "json_util.h"
#include "storage/storage_figures.h"
#include "storage/storage_usage.h"

using namespace ostrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray body(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<Json> answer = parseJson(body);
    if (!answer)
        return 0;
    try {
        const StorageFigures figures = readStorageFigures(*answer);
        for (const qint64 figure : {figures.usedBytes, figures.quotaBytes, figures.fileCount})
            fuzz::require(!formatStorageBytes(figure).isEmpty(), "a figure formats as text");
    } catch (const FormatError&) {
        // Not an object.
    }
    if (!answer->is_array())
        return 0;
    try {
        const ListedUsage all = listedUsage(*answer, std::nullopt);
        fuzz::require(all.files == qint64(answer->size()), "every listed file counts once");
        const ListedUsage own = listedUsage(*answer, 7);
        fuzz::require(own.files <= all.files, "one uploader's files are among all files");
    } catch (const StateError&) {
        // An element that is not an object.
    }
    return 0;
}
