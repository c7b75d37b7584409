/*
 * Turns the body of a file listing into comparable text by two routes: one parses the whole
 * document and walks its array, the other gets the elements through a callback. Both pass each
 * object's size, path and a record maker to describeElement(), so the wording is shared and a
 * difference in the text comes from the readers.
 */
#include "listing_outcome.h"

#include "errors.h"
#include "json_util.h"
#include "models/remote_file_entry.h"
#include "sync/listing_elements.h"
#include "sync/server_listing.h"

#include <QStringList>

#include <optional>

namespace ostrel::test {

namespace {

// The failure's class and text.
QString describeFailure(const std::exception& failure) {
    if (dynamic_cast<const FormatError*>(&failure))
        return QStringLiteral("FormatError ") + failureText(failure);
    if (dynamic_cast<const StateError*>(&failure))
        return QStringLiteral("StateError ") + failureText(failure);
    return QStringLiteral("other ") + failureText(failure);
}

// The integer reading and the raw text stand side by side, so readers that agree on one but not
// the other still differ: "12/12" for a readable size, "-/abc" for one that gives no integer.
QString describeValue(const std::optional<qint64>& integer, const QString& text) {
    return (integer ? QString::number(*integer) : QStringLiteral("-")) + u'/' + text;
}

// One element's line, written the same way for both readers so that their outcomes differ only
// where the readers do: the size, the path when there is one, and the record the reader makes
// of the element or why it makes none.
template <typename MakeRecord>
QString describeElement(const QString& size, const std::optional<QString>& path,
                        MakeRecord makeRecord) {
    // A full line looks like "size 12/12 path [a/b.txt] record 7 [a/b.txt] 3". Without a path it
    // ends after the size and no record is tried.
    QString line = QStringLiteral("size ") + size;
    if (!path)
        return line;
    line += QStringLiteral(" path [") + *path + u']';
    // Only a FormatError belongs to the single element. Any other exception passes to the caller's
    // handler and counts as a failure of the body.
    try {
        const RemoteFileEntry entry = makeRecord();
        line += QStringLiteral(" record %1 [%2] %3")
                    .arg(entry.id)
                    .arg(entry.relativePath)
                    .arg(entry.uploaderMemberId);
    } catch (const FormatError& failure) {
        line += QStringLiteral(" no record: ") + failure.text();
    }
    return line;
}

} // namespace

QString listingByDocument(const QByteArray& body) {
    QStringList lines;
    try {
        // Parsing and the array check come before any line is added, so when they fail the failure
        // is the only line.
        Json list = parseJsonOrThrow(body);
        if (!list.is_array())
            throw StateError(malformedListingMessage());
        for (const Json& element : list) {
            if (!element.is_object()) {
                lines << QStringLiteral("not an object");
                continue;
            }
            const Json* path = jsonMember(element, "relative_path");
            const Json* size = jsonMember(element, "size_bytes");
            std::optional<QString> listed;
            // A missing, null or blank path counts as none; a path that is listed keeps its
            // spaces, as trimming serves the test only.
            if (path && !path->is_null() && !jsonTextForm(*path).trimmed().isEmpty())
                listed = jsonTextForm(*path);
            lines << describeElement(size ? describeValue(jsonInt(*size), jsonTextForm(*size))
                                          : QStringLiteral("absent"),
                                     listed,
                                     [&element] { return RemoteFileEntry::fromJson(element); });
        }
    } catch (const std::exception& failure) {
        lines << describeFailure(failure);
    }
    return lines.join(u'\n');
}

QString listingByElements(const QByteArray& body) {
    QStringList lines;
    try {
        readListingElements(body, [&lines](const ListingElement& element) {
            if (!element.isObject) {
                lines << QStringLiteral("not an object");
                return;
            }
            lines << describeElement(
                element.sizeBytes.present()
                    ? describeValue(element.sizeBytes.toInt(), element.sizeBytes.textForm())
                    : QStringLiteral("absent"),
                listedPath(element), [&element] { return remoteFileEntry(element); });
        });
    } catch (const std::exception& failure) {
        // Elements read before a failure are no part of the outcome, as in a conversion.
        lines = QStringList{describeFailure(failure)};
    }
    return lines.join(u'\n');
}

} // namespace ostrel::test
