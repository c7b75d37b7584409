/*
 * Decides what a server clean-up deletes without deleting anything: a scan becomes a set of
 * relative paths, and each listed file is looked up in it.
 */
#include "sync/cleanup_plan.h"

#include "errors.h"
#include "sync/listing_elements.h"
#include "sync/paths.h"
#include "sync/server_listing.h"

#include <utility>

namespace ostrel {

QSet<QString> localRelativePaths(const QString& folder, const QList<LocalFileEntry>& files) {
    QSet<QString> paths;
    paths.reserve(files.size());
    for (const LocalFileEntry& file : files)
        paths.insert(relativePath(folder, file.path));
    return paths;
}

CleanupPlan planCleanup(const QByteArray& body, const QSet<QString>& localPaths) {
    CleanupPlan plan;
    readListingElements(body, [&](const ListingElement& element) {
        if (!element.isObject)
            throw StateError(malformedListingMessage());
        const std::optional<qint64> id = element.id.toInt();
        if (!id || !element.relativePath.present())
            return;
        // Counted before the lookup, so files present locally are in the total too: with a.txt
        // held locally and a.txt and b.txt listed, `listed` is 2 and `deletions` holds b.txt.
        ++plan.listed;
        QString relative = element.relativePath.textForm();
        if (!localPaths.contains(relative))
            plan.deletions.append({*id, std::move(relative)});
    });
    return plan;
}

} // namespace ostrel
