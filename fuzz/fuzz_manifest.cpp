// The manifest reader, which streams the "files" map out of a manifest's text, against the
// whole document parsed: the same map, or a failure for the same texts. A map read from any
// text and written again reads back as itself.
#include "errors.h"
#include "fuzz_input.h"
#include "json_util.h"
#include "sync/manifest.h"

#include <QDateTime>

using namespace ostrel;

namespace {
// The "files" map of a parsed manifest: each member's value as text.
QHash<QString, QString> filesOfDocument(const Json& document) {
    QHash<QString, QString> files;
    const Json* members = jsonMember(document, "files");
    if (!members || !members->is_object())
        return files;
    for (const auto& [key, value] : members->items())
        files.insert(QString::fromStdString(key), jsonTextForm(value));
    return files;
}

std::optional<QHash<QString, QString>> streamed(const QByteArray& text) {
    try {
        return manifestFilesFromText(text);
    } catch (const FormatError&) {
        return std::nullopt;
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray text(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<QHash<QString, QString>> files = streamed(text);

    try {
        checkJsonNesting(text);
        // Nested within the document parser's limit: both readers take the same texts.
        const std::optional<Json> document = parseJson(text);
        fuzz::require(document.has_value() == files.has_value(),
                      "both readers refuse the same texts");
        if (document)
            fuzz::require(filesOfDocument(*document) == *files, "both readers read the same map");
    } catch (const FormatError&) {
        // Nested deeper than the document parser takes: the streaming reader has its own limit.
    }

    if (!files)
        return 0;
    QList<std::pair<QString, QString>> entries;
    for (auto it = files->cbegin(); it != files->cend(); ++it)
        entries.append({it.key(), it.value()});
    const QByteArray written =
        manifestText(entries, QDateTime(QDate(2024, 3, 1), QTime(9, 5, 3), Qt::UTC));
    fuzz::require(streamed(written) == files, "a written manifest reads back as itself",
                  QString::fromUtf8(written));
    return 0;
}
