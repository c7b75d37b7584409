#include "listing_outcome.h"

#include "errors.h"
#include "json_util.h"
#include "models/remote_file_entry.h"
#include "sync/listing_elements.h"
#include "sync/server_listing.h"

#include <QStringList>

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

QString describeValue(const std::optional<qint64>& integer, const QString& text) {
    return (integer ? QString::number(*integer) : QStringLiteral("-")) + u'/' + text;
}

} // namespace

QString listingByDocument(const QByteArray& body) {
    QStringList lines;
    try {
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
            QString line =
                QStringLiteral("size ") + (size ? describeValue(jsonInt(*size), jsonTextForm(*size))
                                                : QStringLiteral("absent"));
            if (path && !path->is_null() && !jsonTextForm(*path).trimmed().isEmpty()) {
                line += QStringLiteral(" path [") + jsonTextForm(*path) + u']';
                try {
                    const RemoteFileEntry entry = RemoteFileEntry::fromJson(element);
                    line += QStringLiteral(" record %1 [%2] %3")
                                .arg(entry.id)
                                .arg(entry.relativePath)
                                .arg(entry.uploaderMemberId);
                } catch (const FormatError& failure) {
                    line += QStringLiteral(" no record: ") + failure.text();
                }
            }
            lines << line;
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
            QString line =
                QStringLiteral("size ") +
                (element.sizeBytes.present()
                     ? describeValue(element.sizeBytes.toInt(), element.sizeBytes.textForm())
                     : QStringLiteral("absent"));
            if (const std::optional<QString> path = listedPath(element)) {
                line += QStringLiteral(" path [") + *path + u']';
                try {
                    const RemoteFileEntry entry = remoteFileEntry(element);
                    line += QStringLiteral(" record %1 [%2] %3")
                                .arg(entry.id)
                                .arg(entry.relativePath)
                                .arg(entry.uploaderMemberId);
                } catch (const FormatError& failure) {
                    line += QStringLiteral(" no record: ") + failure.text();
                }
            }
            lines << line;
        });
    } catch (const std::exception& failure) {
        // Elements read before a failure are no part of the outcome, as in a conversion.
        lines = QStringList{describeFailure(failure)};
    }
    return lines.join(u'\n');
}

} // namespace ostrel::test
