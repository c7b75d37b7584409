// The server's file list of the selected sync folder.
#include "errors.h"
#include "home_state.h"
#include "json_util.h"
#include "request_helpers.h"
#include "sync/server_listing.h"

namespace ostrel {

namespace {
const QString kListingFailed = QStringLiteral("서버 파일 목록 조회 실패: ");

// The relative path an element describes: its non-blank "relative_path" as text, untrimmed.
std::optional<QString> listedPath(const Json& element) {
    if (!element.is_object())
        return std::nullopt;
    const Json* path = jsonMember(element, "relative_path");
    if (!path || path->is_null())
        return std::nullopt;
    QString text = jsonTextForm(*path);
    if (text.trimmed().isEmpty())
        return std::nullopt;
    return text;
}

// The entries of the listed elements that name a path (run on a worker thread).
QList<RemoteFileEntry> listedEntries(Json& list) {
    QList<RemoteFileEntry> entries;
    entries.reserve(qsizetype(list.size()));
    for (const Json& element : list) {
        if (listedPath(element))
            entries.append(RemoteFileEntry::fromJson(element));
    }
    return entries;
}

// The paths the listed elements name (run on a worker thread).
QSet<QString> listedPaths(Json& list) {
    QSet<QString> paths;
    paths.reserve(qsizetype(list.size()));
    for (const Json& element : list) {
        if (std::optional<QString> path = listedPath(element))
            paths.insert(std::move(*path));
    }
    return paths;
}
} // namespace

QCoro::Task<QList<RemoteFileEntry>> DesktopHomeState::fetchRemoteFileEntries(qint64 folderId,
                                                                             bool logErrors) {
    if (!memberId)
        co_return QList<RemoteFileEntry>();
    try {
        HttpResponse response = co_await requestFileListing(*memberId, folderId);
        QList<RemoteFileEntry> entries =
            co_await convertServerListing(std::move(response), listedEntries);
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
                remoteFiles.clear();
                selectedSyncedPaths.clear();
            });
        }
        co_return;
    }
    const qint64 folderId = *syncFolderId;
    QList<RemoteFileEntry> entries = co_await fetchRemoteFileEntries(folderId, logErrors);
    if (!mounted)
        co_return;
    // A listing of a folder that is no longer selected (another group was chosen meanwhile)
    // must not stand for the new one: deletions pick server ids from this list.
    if (syncFolderId != folderId)
        co_return;
    update([&] {
        remoteFiles = std::move(entries);
        if (!selectedSyncedPaths.isEmpty()) {
            QSet<QString> listed;
            for (const RemoteFileEntry& entry : std::as_const(remoteFiles)) {
                if (selectedSyncedPaths.contains(entry.relativePath))
                    listed.insert(entry.relativePath);
            }
            selectedSyncedPaths.retain([&](const QString& path) { return listed.contains(path); });
        }
    });
}

QCoro::Task<QSet<QString>> DesktopHomeState::fetchRemoteRelativePaths(qint64 folderId) {
    if (!memberId)
        co_return QSet<QString>();
    try {
        HttpResponse response = co_await requestFileListing(*memberId, folderId);
        QSet<QString> paths = co_await convertServerListing(std::move(response), listedPaths);
        co_return paths;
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
