// The server's file list of the selected sync folder.
#include "cancellation.h"
#include "errors.h"
#include "home_state.h"
#include "json_util.h"
#include "off_thread.h"
#include "request_helpers.h"
#include "sync/listing_elements.h"
#include "sync/server_listing.h"

#include <utility>

namespace ostrel {

namespace {
const QString kListingFailed = QStringLiteral("서버 파일 목록 조회 실패: ");

// The entries of the listed elements that name a path (run on a worker thread).
QList<RemoteFileEntry> listedEntries(const QByteArray& body) {
    QList<RemoteFileEntry> entries;
    readListingElements(body, [&entries](const ListingElement& element) {
        if (listedPath(element))
            entries.append(remoteFileEntry(element));
    });
    return entries;
}

// The paths the listed elements name, and, with `withEntries`, the entries of those elements
// when every one of them is a complete record (run on a worker thread). The paths of the
// entries share their text.
struct ListedFiles {
    std::optional<QList<RemoteFileEntry>> entries;
    QSet<QString> paths;
};
ListedFiles listedFiles(const QByteArray& body, bool withEntries) {
    ListedFiles listed;
    QList<RemoteFileEntry> entries;
    readListingElements(body, [&](const ListingElement& element) {
        std::optional<QString> path = listedPath(element);
        if (!path)
            return;
        if (withEntries) {
            try {
                entries.append(remoteFileEntry(element));
                listed.paths.insert(entries.constLast().relativePath);
                return;
            } catch (const FormatError&) {
                // Not a record: the paths still count, but the listing gives no entries.
                withEntries = false;
                entries.clear();
            }
        }
        listed.paths.insert(std::move(*path));
    });
    if (withEntries)
        listed.entries = std::move(entries);
    return listed;
}

// Drops the listing held under `key`. Its entries outlive the cache's reference in `held`, so
// that when they are the last ones they are freed on a worker: a million entries take a good
// part of a second.
void forgetListing(ListingCache& cache, const QString& key,
                   std::optional<ListingCache::Held> held) {
    releaseOffThread(cache.remove(key), std::move(held));
}

// What the screens read from a listing besides its entries (run on a worker thread): the paths
// `member` uploaded, and those of the `selected` paths the listing names.
struct ListingViews {
    QSet<QString> own;
    QSet<QString> listedSelected;
};
ListingViews listingViews(const QList<RemoteFileEntry>& entries, std::optional<qint64> member,
                          const OrderedStringSet& selected) {
    ListingViews views;
    views.own = uploadedBy(entries, member);
    if (!selected.isEmpty()) {
        for (const RemoteFileEntry& entry : entries) {
            if (selected.contains(entry.relativePath))
                views.listedSelected.insert(entry.relativePath);
        }
    }
    return views;
}

// The paths of entries (run on a worker thread).
QSet<QString> pathsOf(const QList<RemoteFileEntry>& entries) {
    QSet<QString> paths;
    paths.reserve(entries.size());
    for (const RemoteFileEntry& entry : entries)
        paths.insert(entry.relativePath);
    return paths;
}
} // namespace

QString DesktopHomeState::listingCacheKey(qint64 member, qint64 folderId) {
    return apiUri(QStringLiteral("/sync/files")).toString() + u' ' + QString::number(member) +
           u' ' + QString::number(folderId);
}

QCoro::Task<QList<RemoteFileEntry>> DesktopHomeState::fetchRemoteFileEntries(qint64 folderId,
                                                                             bool logErrors) {
    if (!memberId)
        co_return QList<RemoteFileEntry>();
    const qint64 member = *memberId;
    try {
        const QString key = listingCacheKey(member, folderId);
        std::optional<ListingCache::Held> held = m_listings.find(key);
        // Not a conditional expression inside the co_await: GCC 12 miscompiles its temporary.
        QByteArray ifNoneMatch;
        if (held)
            ifNoneMatch = held->etag;
        HttpResponse response = co_await requestFileListing(member, folderId, ifNoneMatch);
        if (held && response.status == 304)
            co_return held->entries;
        forgetListing(m_listings, key, std::move(held));
        const QByteArray etag = response.etag;
        QList<RemoteFileEntry> entries =
            co_await convertServerListingBody(*this, std::move(response), listedEntries);
        releaseOffThread(m_listings.store(key, etag, entries));
        co_return entries;
    } catch (const std::exception& failure) {
        if (logErrors)
            log(kListingFailed + diagnosticErrorMessage(failure));
    }
    co_return QList<RemoteFileEntry>();
}

QCoro::Task<> DesktopHomeState::refreshRemoteFiles(bool logErrors) {
    if (!syncFolderId) {
        if (mounted) {
            update([&] {
                clearRemoteFiles();
                selectedSyncedPaths.clear();
            });
        }
        co_return;
    }
    const qint64 folderId = *syncFolderId;
    QList<RemoteFileEntry> entries = co_await fetchRemoteFileEntries(folderId, logErrors);
    // A listing of a folder that is no longer selected (another group was chosen meanwhile)
    // must not stand for the new one: deletions pick server ids from this list.
    if (syncFolderId != folderId)
        co_return;
    // The member's own paths and the selection's listed paths, from a listing of up to a
    // million entries: worked out on a worker.
    const std::optional<qint64> member = memberId;
    const OrderedStringSet selected = selectedSyncedPaths;
    QCoro::Task<ListingViews> working =
        offThread([entries, member, selected] { return listingViews(entries, member, selected); });
    ListingViews views = co_await working;
    if (syncFolderId != folderId || memberId != member)
        co_return;
    update([&] {
        releaseOffThread(std::exchange(remoteFiles, std::move(entries)),
                         std::exchange(ownRemotePaths, std::move(views.own)));
        ++remoteFilesRevision;
        // A path selected meanwhile stays until the next listing.
        selectedSyncedPaths.retain([&](const QString& path) {
            return views.listedSelected.contains(path) || !selected.contains(path);
        });
    });
}

void DesktopHomeState::clearRemoteFiles() {
    releaseOffThread(std::exchange(remoteFiles, {}), std::exchange(ownRemotePaths, {}));
    ++remoteFilesRevision;
}

QCoro::Task<QSet<QString>>
DesktopHomeState::fetchRemoteRelativePaths(qint64 folderId,
                                           std::shared_ptr<Cancellation> cancellation) {
    if (!memberId)
        co_return QSet<QString>();
    const qint64 member = *memberId;
    try {
        const QString key = listingCacheKey(member, folderId);
        std::optional<ListingCache::Held> held = m_listings.find(key);
        // Not a conditional expression inside the co_await: GCC 12 miscompiles its temporary.
        QByteArray ifNoneMatch;
        if (held)
            ifNoneMatch = held->etag;
        HttpResponse response =
            co_await requestFileListing(member, folderId, ifNoneMatch, cancellation);
        if (held && response.status == 304) {
            QCoro::Task<QSet<QString>> collecting =
                offThread([entries = held->entries] { return pathsOf(entries); });
            co_return co_await collecting;
        }
        forgetListing(m_listings, key, std::move(held));
        // A tagged listing also yields its entries, so that the refreshes that follow in the
        // same run can be answered with 304.
        const QByteArray etag = response.etag;
        ListedFiles listed = co_await convertServerListingBody(
            *this, std::move(response), [withEntries = !etag.isEmpty()](const QByteArray& body) {
                return listedFiles(body, withEntries);
            });
        if (listed.entries)
            releaseOffThread(m_listings.store(key, etag, *listed.entries));
        co_return std::move(listed.paths);
    } catch (const CancelledError&) {
        throw; // the run ends with its own line
    } catch (const std::exception& failure) {
        log(kListingFailed + diagnosticErrorMessage(failure));
    }
    co_return QSet<QString>();
}

QHash<QString, RemoteFileEntry> DesktopHomeState::remoteFilesByPath() const {
    QHash<QString, RemoteFileEntry> byPath;
    byPath.reserve(remoteFiles.size());
    for (const RemoteFileEntry& entry : remoteFiles)
        byPath.insert(entry.relativePath, entry);
    return byPath;
}

} // namespace ostrel
