// The group's local folder: where it is by default, that it exists, and the per-group keys
// that remember it, the group's server sync-folder id and its automatic-sync switch.
#include "sync/folder_settings.h"

#include "errors.h"
#include "home_state.h"
#include "json_util.h"
#include "sync/auto_sync_settings.h"
#include "sync/local_fs.h"

#include <QDir>
#include <QFileInfo>

namespace ostrel {

namespace {
// Carries the selected group's folder path, server folder id and automatic-sync flag between the
// preferences and the home state. Loading fills the state from the stored keys, with fallbacks for
// what is absent; saving writes back only values that are set. ensureSharedFolder settles which
// path is in use and creates its directory when it is missing. The automatic-sync switch is stored
// differently from the other two, as one list of group ids under a single key.
const QString kNoGroup = QStringLiteral("동기화할 그룹을 먼저 선택해주세요.");

bool isBlank(const std::optional<QString>& path) {
    return !path || path->trimmed().isEmpty();
}
} // namespace

QString groupFolderPathKey(qint64 groupId) {
    return QStringLiteral("group_") + QString::number(groupId) + QStringLiteral("_folder_path");
}

QString groupSyncFolderIdKey(qint64 groupId) {
    return QStringLiteral("group_") + QString::number(groupId) + QStringLiteral("_sync_folder_id");
}

QString defaultSharedFolderPath() {
    std::optional<QString> home;
    if (qEnvironmentVariableIsSet("HOME"))
        home = qEnvironmentVariable("HOME");
    else if (qEnvironmentVariableIsSet("USERPROFILE"))
        home = qEnvironmentVariable("USERPROFILE");
    // A HOME that is set but blank does not lead on to USERPROFILE, which is read only when HOME
    // is not set at all; the current directory is used instead.
    if (home && !home->trimmed().isEmpty())
        return home->trimmed() + QStringLiteral("/Documents/Ostrel");
    return QDir::currentPath() + QStringLiteral("/Ostrel");
}

QString defaultGroupSharedFolderPath(qint64 groupId) {
    return defaultSharedFolderPath() + QStringLiteral("/groups/group_") + QString::number(groupId);
}

QCoro::Task<> DesktopHomeState::loadSelectedGroupShareSettings(Preferences* openedStore) {
    if (!groupId) {
        if (mounted) {
            update([&] {
                autoSyncEnabled = false;
                localFolderPath.reset();
                syncFolderId.reset();
                accountUsedBytes = 0;
                accountFileCount = 0;
                groupUsedBytes = 0;
                groupFileCount = 0;
                accountQuotaBytes = kDefaultQuotaBytes;
                localFiles.clear();
                ++localFilesRevision;
                clearRemoteFiles();
                selectedSyncedPaths.clear();
            });
        }
        co_return;
    }
    const qint64 id = *groupId;
    // A caller that passes its own store must have opened it already, since open() is awaited only
    // for the default one.
    Preferences& prefs = openedStore ? *openedStore : preferences();
    if (!openedStore)
        co_await wait(prefs.open());

    std::optional<qint64> reportedFolderId;
    for (const SyncGroup& group : std::as_const(groups)) {
        if (group.id == id) {
            reportedFolderId = group.folderId;
            break;
        }
    }
    const std::optional<QString> storedPath =
        co_await wait(prefs.getString(groupFolderPathKey(id)));
    const std::optional<QString> storedFolderId =
        co_await wait(prefs.getString(groupSyncFolderIdKey(id)));
    const QList<qint64> autoSyncGroups =
        parseAutoSyncGroups(prefs.cachedString(autoSyncGroupsKey()).value_or(QString()));

    // A stored path is taken even when it is blank; ensureSharedFolder later treats a blank one as
    // no choice and puts the default in its place.
    const QString path = storedPath ? *storedPath : defaultGroupSharedFolderPath(id);
    std::optional<qint64> folderId =
        storedFolderId ? parseDecimalInt(*storedFolderId) : std::nullopt;
    // The stored id wins; the one reported in the group list serves only when nothing usable was
    // stored.
    if (!folderId)
        folderId = reportedFolderId;

    update([&] {
        localFolderPath = path;
        syncFolderId = folderId;
        autoSyncGroupIds = autoSyncGroups;
        autoSyncEnabled = autoSyncGroups.contains(id);
        selectedSyncedPaths.clear();
    });
}

QCoro::Task<> DesktopHomeState::saveSelectedGroupShareSettings(Preferences* openedStore,
                                                               Until until) {
    if (!groupId)
        co_return;
    // Id, path and folder id are copied together before the first wait, so that a change of group
    // meanwhile cannot write one group's values under another's keys.
    const qint64 id = *groupId;
    const std::optional<QString> path = localFolderPath;
    const std::optional<qint64> folderId = syncFolderId;
    Preferences& prefs = openedStore ? *openedStore : preferences();
    if (!openedStore)
        co_await wait(prefs.open(), until);
    // A blank path or an absent id is passed over rather than written, so a value stored earlier
    // stays in place.
    if (!isBlank(path))
        co_await wait(prefs.setString(groupFolderPathKey(id), *path), until);
    if (folderId)
        co_await wait(prefs.setString(groupSyncFolderIdKey(id), QString::number(*folderId)), until);
}

QCoro::Task<QString> DesktopHomeState::ensureSharedFolder() {
    if (!groupId)
        throw StateError(kNoGroup);
    // Only a blank path is replaced by the group's default; a path already set is kept, and its
    // directory is made again if it has gone.
    const bool adopt = isBlank(localFolderPath);
    const QString path = adopt ? defaultGroupSharedFolderPath(*groupId) : *localFolderPath;
    if (!QFileInfo(path).isDir())
        localfs::makeDirectories(path);
    if (adopt) {
        updateIfMounted([&] { localFolderPath = path; });
        co_await saveSession();
        log(QStringLiteral("기본 공유 폴더 생성: ") + path);
    }
    co_return path;
}

QCoro::Task<> DesktopHomeState::setAutoSyncEnabled(bool on) {
    if (!groupId)
        co_return;
    const qint64 id = *groupId;
    co_await wait(preferences().open());
    const QList<qint64> stored =
        parseAutoSyncGroups(preferences().cachedString(autoSyncGroupsKey()).value_or(QString()));
    const QList<qint64> ids = withAutoSync(stored, id, on);
    // Setting the switch to what is already stored writes and logs nothing, but the state is still
    // brought in line with the stored list.
    const bool changing = ids != stored;
    if (changing)
        co_await wait(preferences().setString(autoSyncGroupsKey(), formatAutoSyncGroups(ids)));
    update([&] {
        autoSyncGroupIds = ids;
        // The selection may have moved during the waits. If group 7 is switched on and group 9 is
        // selected by now, 7 still enters the list, but the flag, which belongs to the selected
        // group, is left alone.
        if (groupId == id)
            autoSyncEnabled = on;
    });
    if (changing)
        log((on ? QStringLiteral("자동 동기화 켬: ") : QStringLiteral("자동 동기화 끔: ")) +
            localFolderPath.value_or(QString()));
    updateAutoSync();
}

} // namespace ostrel
