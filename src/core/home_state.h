#pragma once

#include "editable_text.h"
#include "lifetime.h"
#include "models/local_file_entry.h"
#include "models/remote_file_entry.h"
#include "models/sync_group.h"
#include "ordered_string_set.h"
#include "platform/http_transport.h"
#include "platform/platform.h"
#include "platform/preferences.h"
#include "sync/auto_sync_run.h"
#include "sync/listing_cache.h"
#include "sync/transfer_estimate.h"
#include "user_interface.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

class QTimer;

namespace ostrel {

class AutoSync;
class Cancellation;
class FolderWatch;
class InStep;

using namespace std::chrono_literals;

// Time limits and intervals; tests inject short ones.
struct Timings {
    std::chrono::milliseconds auth = 15s;     // sign-in, sign-up, each reset attempt
    std::chrono::milliseconds listing = 20s;  // groups, members, folders, listings, storage, delete
    std::chrono::milliseconds transfer = 30s; // each upload and download (inactivity)
    std::chrono::milliseconds scanDebounce = 800ms;
    std::chrono::milliseconds periodicScan = 30s;
    // The watch walks the whole folder at most this often as a safety net; in between a scan
    // re-reads only the directories with notifications.
    std::chrono::milliseconds fullWalk = 1h;
    int maxWatches = -1; // directories the watch may watch at most; -1: as the system allows
    // How long a call to the secure store runs before the sign-in screen says it waits for the
    // keyring: a keyring that answers does so well within it, so the notice does not flicker.
    std::chrono::milliseconds keyringNotice = 1s;
    // Automatic sync: how long the folder must be quiet (no notification, no changed size or
    // time of the changed files) before its changes are sent; how often the server's listing is
    // asked for; the wait after a failed run, doubled after each further failure up to the cap.
    std::chrono::milliseconds autoSettle = 3s;
    std::chrono::milliseconds autoPoll = 60s;
    std::chrono::milliseconds autoRetry = 30s;
    std::chrono::milliseconds autoRetryCap = 15min;
};

// Progress of a long sync-now or download run, for the page to show. Published at most a few
// times a second; phase None when nothing runs.
struct SyncProgress {
    enum class Phase { None, Scanning, Uploading, Downloading };
    Phase phase = Phase::None;
    QString currentPath;
    qint64 filesDone = 0;
    qint64 filesTotal = 0;
    qint64 bytesDone = 0; // of bytesTotal, files skipped or failed counted as done
    qint64 bytesTotal = 0;
    qint64 bytesMoved = 0; // bytes actually sent or received in this phase, for the rate
    // Uploading or downloading: bytes move, and a rate and time left can be shown.
    bool transferring() const { return phase == Phase::Uploading || phase == Phase::Downloading; }
    bool operator==(const SyncProgress&) const = default;
};

inline constexpr qint64 kDefaultQuotaBytes = 1073741824;

// The state of the home screen: everything the client knows at run time, and every operation
// of sign-in, groups, folder sync and storage. Screens draw from its public fields and call its
// operations; fields change only inside operations. One screen update = one changed() signal.
//
// Operations wait on everything outside the window's thread (requests, worker jobs, timers,
// dialogs, stores) through the state: wait(), send(), offThread(), sleep(). Once dispose() has
// cleared `mounted`, each of these ends the operation quietly (OperationEnded, which runBusy and
// startDetached swallow): nothing is logged or drawn afterwards. The destructor ends whatever is
// still in flight while the object is whole, so no operation resumes on a destroyed state.
class DesktopHomeState : public QObject {
    Q_OBJECT
public:
    struct Dependencies {
        Platform platform;
        UserInterface* ui =
            nullptr; // may be null until the screens exist; then messages are dropped
        Timings timings;
        std::function<QDateTime()> now = [] {
            return QDateTime::currentDateTime();
        };
        // A monotonic clock in milliseconds, for the transfer rate and time left.
        std::function<qint64()> steadyMs = [] {
            return qint64(std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now().time_since_epoch())
                              .count());
        };
    };

    explicit DesktopHomeState(Dependencies dependencies, QObject* parent = nullptr);
    ~DesktopHomeState() override;

    // ---- fields (the screens read these) ----
    std::unique_ptr<EditableText> apiBaseUrlController;
    std::unique_ptr<EditableText> apiKeyController;
    std::unique_ptr<EditableText> loginIdController;
    std::unique_ptr<EditableText> passwordController;
    std::unique_ptr<EditableText> passwordConfirmController;
    std::unique_ptr<EditableText> nameController;
    std::unique_ptr<EditableText> emailController;
    QString selectedGroupName;
    QStringList activityLog; // newest first, at most 80
    QList<LocalFileEntry> localFiles;
    QList<RemoteFileEntry> remoteFiles;
    // The paths of remoteFiles that this member uploaded (for a path listed twice, the later
    // entry counts), replaced together with remoteFiles.
    QSet<QString> ownRemotePaths;
    QList<SyncGroup> groups;
    QList<SyncGroupMember> groupMembers;
    OrderedStringSet selectedSyncedPaths;
    std::unique_ptr<FolderWatch> folderWatchSubscription;
    // The automatic sync of the selected group's folder while its switch is on and a member is
    // signed in; none otherwise.
    std::unique_ptr<AutoSync> autoSync;
    // Until when the member paused automatic sync; none when it is not paused.
    std::optional<QDateTime> autoSyncPausedUntil;
    std::unique_ptr<QTimer> autoSyncPauseTimer;
    std::unique_ptr<QTimer> scanDebounceTimer;
    std::unique_ptr<QTimer> periodicSyncTimer;
    bool loggedIn = false;
    bool registerMode = false;
    bool busy = false;
    bool cancellable = false; // a sync-now or download run that cancelRun() stops is under way
    bool draggingFiles = false;
    bool loadingGroups = false;
    std::optional<qint64> memberId;
    std::optional<qint64> groupId;
    std::optional<qint64> syncFolderId;
    qint64 accountUsedBytes = 0;
    qint64 accountQuotaBytes = kDefaultQuotaBytes;
    qint64 accountFileCount = 0;
    qint64 groupUsedBytes = 0;
    qint64 groupFileCount = 0;
    std::optional<QString> apiToken;
    std::optional<QString> userLabel;
    std::optional<QString> localFolderPath;
    QString appVersionLabel;
    QString statusMessage;
    int selectedSection = 0;
    // The groups whose folder is kept in step automatically (their switch is on), and whether
    // the selected group is one of them; read with the group's folder settings.
    QList<qint64> autoSyncGroupIds;
    bool autoSyncEnabled = false;
    // Notifications of automatic runs (on unless turned off), and whether the client starts at
    // login (its login entry exists).
    bool notificationsEnabled = true;
    bool startAtLogin = false;

    bool mounted = true;             // "the home screen is still shown"
    quint64 localFilesRevision = 0;  // grows whenever localFiles is replaced
    quint64 remoteFilesRevision = 0; // grows whenever remoteFiles is replaced
    SyncProgress progress;
    // A call to the secure store has been waiting longer than Timings::keyringNotice (for a
    // keyring password prompt, or a keyring that does not answer).
    bool waitingForKeyring = false;

    // ---- screen updates ----
    // Applies change and emits changed() once.
    void update(const std::function<void()>& change);
    // Applies change; emits changed() only while mounted (otherwise just assigns).
    void updateIfMounted(const std::function<void()>& change);

    // ---- life cycle (home_state.cpp) ----
    void create(); // starts loadPackageInfo and load, not awaited
    QCoro::Task<> load();
    // Ends once the stored session that load() restores is in place (at once when no restore
    // runs). A sign-in or a password reset started meanwhile waits for it: its request then goes
    // to the stored address with the stored key, and the restore, which may wait long for the
    // keyring, never replaces the session that sign-in begins.
    QCoro::Task<> sessionRestored();
    QCoro::Task<> saveSession();
    QCoro::Task<> loadPackageInfo();
    void dispose();
    Preferences& preferences() { return m_preferences; }
    const Dependencies& dependencies() const { return m_deps; }
    void setUserInterface(UserInterface* ui) { m_deps.ui = ui; }

    // ---- waits within the state's life (home_state.cpp, off_thread.h) ----
    // Waits for a running task (a dialog, a store, a picker); throws OperationEnded once the
    // state's life has passed `until`.
    template <typename T>
    LifetimeAwaiter<T> wait(QCoro::Task<T> task, Until until = Until::Disposed) {
        return m_lifetime.wait(std::move(task), until);
    }
    // Waits `duration` on a timer; a dispose ends the wait at once.
    LifetimeAwaiter<void> sleep(std::chrono::milliseconds duration) {
        return m_lifetime.sleep(duration);
    }
    // Runs work() on the state's worker pool and gives its result or throws its failure (see
    // runOffThread in off_thread.h, which defines this). work owns or copies what it touches.
    template <typename Work> QCoro::Task<std::invoke_result_t<Work&>> offThread(Work work);
    // The pool offThread() runs on; the destructor drains it.
    QThreadPool& workerPool() { return m_lifetime.pool(); }
    // How many waits of the kind are suspended now.
    qsizetype pendingWaits(WaitKind kind) const { return m_lifetime.pending(kind); }
    // Throws OperationEnded once the state is disposed: for an operation that goes on after a
    // step that outlives the screen (a wait until Until::Destroyed).
    void endIfDisposed() const { m_lifetime.checkServing(Until::Disposed); }

    // ---- request helpers (request_helpers.cpp) ----
    QUrl apiUri(const QString& path); // throws StateError for a refused base URL
    HeaderList headers() const;
    HeaderList binaryHeaders() const;
    // Sends a request through the transport, within the state's life: its progress callbacks
    // run only while the operation waits for it, and the state's destruction aborts it.
    QCoro::Task<HttpResponse> send(HttpRequest request, Until until = Until::Disposed);
    // Sends a JSON request built from apiUri(path) + query, with headers() and then
    // `extraHeaders`, through send(); throws on transport failures.
    QCoro::Task<HttpResponse>
    sendApi(QByteArray method, QString path, QList<std::pair<QString, QString>> query,
            QByteArray body, std::chrono::milliseconds timeout, HeaderList extraHeaders = {},
            std::shared_ptr<Cancellation> cancellation = {}, Until until = Until::Disposed);
    // GET /sync/files of the member: one sync folder's files, or without a folder all the
    // member's, within the listing time limit. With `ifNoneMatch` (an ETag of an earlier
    // answer) the server may answer 304 Not Modified, without a body.
    QCoro::Task<HttpResponse> requestFileListing(qint64 member, std::optional<qint64> folderId,
                                                 QByteArray ifNoneMatch = {},
                                                 std::shared_ptr<Cancellation> cancellation = {});

    // ---- activity log, busy guard, messages, links (activity.cpp) ----
    void log(const QString& message);
    void showUserMessage(const QString& message, bool logToActivity = false);
    QCoro::Task<> runBusy(std::function<QCoro::Task<>()> operation);
    QCoro::Task<> contactSupport();
    QCoro::Task<> openCompanySite();
    QCoro::Task<> openExternalUrl(QString address);
    QString supportMailUrl() const;

    // ---- sign-in, sign-up, reset, sign-out (session.cpp) ----
    QCoro::Task<> login();
    QString authErrorMessage(const HttpResponse& response) const;
    void toggleRegisterMode();
    QCoro::Task<> showForgotPasswordDialog();
    QCoro::Task<> requestPasswordReset(QString loginId, QString email);
    QCoro::Task<> logout();

    // ---- groups (groups/group_list.cpp) ----
    std::optional<SyncGroupMember> currentGroupMember() const;
    bool canCleanRemoteFiles() const;
    QCoro::Task<> refreshGroups();
    QCoro::Task<> refreshGroupDetails();
    QCoro::Task<> selectGroup(SyncGroup group);

    // ---- folder settings (sync/folder_settings.cpp) ----
    QCoro::Task<> loadSelectedGroupShareSettings(Preferences* openedStore = nullptr);
    QCoro::Task<> saveSelectedGroupShareSettings(Preferences* openedStore = nullptr,
                                                 Until until = Until::Disposed);
    QCoro::Task<QString> ensureSharedFolder();
    // Turns the selected group's automatic-sync switch on or off and stores it; nothing without
    // a group.
    QCoro::Task<> setAutoSyncEnabled(bool on);

    // ---- desktop settings (desktop/desktop_settings.cpp) ----
    // Reads both settings (the store must be open); called by load().
    void loadDesktopSettings();
    QCoro::Task<> setNotificationsEnabled(bool on);
    // Writes or removes the login entry; a failure writes its line and leaves the setting as the
    // entry is.
    void setStartAtLogin(bool on);
    // ---- automatic sync (sync/auto_sync.cpp) ----
    // Starts the automatic sync of the watched folder when the selected group's switch is on and
    // a member is signed in, and ends it otherwise (or when it watches another folder).
    void updateAutoSync();
    // Ends the automatic sync, if any; a run under way ends first (and tells nobody).
    void retireAutoSync();
    // What automatic sync does now; autoSyncActivityChanged() follows it.
    AutoSyncActivity autoSyncActivity() const;
    // Pauses automatic sync (of whichever group is shown) for `duration`: no run starts until
    // it has passed or resumeAutoSync() is called; changes seen meanwhile are sent then.
    void pauseAutoSync(std::chrono::milliseconds duration);
    void resumeAutoSync();
    // For automatic sync: emits autoSyncActivityChanged() when the activity differs from the
    // last one emitted.
    void noteAutoSyncActivity();

    // ---- scan (sync/scan.cpp) ----
    QCoro::Task<QList<LocalFileEntry>> scanFolder();

    // ---- sync-folder registration (sync/registration.cpp) ----
    QCoro::Task<std::optional<qint64>> ensureRemoteSyncFolder();

    // ---- server listing (sync/listing.cpp) ----
    QCoro::Task<QList<RemoteFileEntry>> fetchRemoteFileEntries(qint64 syncFolderId, bool logErrors);
    QCoro::Task<> refreshRemoteFiles(bool logErrors = false);
    // A cancelled listing throws CancelledError instead of being logged.
    QCoro::Task<QSet<QString>>
    fetchRemoteRelativePaths(qint64 syncFolderId, std::shared_ptr<Cancellation> cancellation = {});
    QHash<QString, RemoteFileEntry> remoteFilesByPath() const;
    // Empties remoteFiles and ownRemotePaths (freed on a worker thread); call inside update().
    void clearRemoteFiles();

    // ---- upload (sync/upload.cpp) ----
    // With a cancellation: once it is set, the upload in flight is aborted, nothing more is sent,
    // the relative paths of the files not finished go to `unfinished` and the count of accepted
    // uploads is returned without the completion line and the refreshes. The relative paths of
    // the files the server refused or that could not be read go to `failed`.
    QCoro::Task<int> uploadChangedFiles(QList<LocalFileEntry> files, QSet<QString> missingOnServer,
                                        std::shared_ptr<Cancellation> cancellation = {},
                                        QSet<QString>* unfinished = nullptr,
                                        QSet<QString>* failed = nullptr);

    // ---- manifest (sync/manifest.cpp) ----
    QCoro::Task<QString> localSyncManifestFile();
    QList<std::pair<QString, QString>>
    buildLocalSyncManifest(const QList<LocalFileEntry>& files) const;
    QCoro::Task<> saveLocalSyncManifest(QList<std::pair<QString, QString>> manifest);
    QCoro::Task<QHash<QString, QString>> loadLocalSyncManifest();

    // ---- sync now (sync/sync_now.cpp) ----
    QCoro::Task<> syncNow();
    // After files changed on either side: rescan, write the manifest (the present signatures of
    // the files `inStep` holds, the previous entries of the others), reload the server listing
    // and the storage figures. Stops where the screen closes.
    QCoro::Task<> recordFolderStateAfterChange(InStep inStep);

    // ---- background watch (sync/watch.cpp) ----
    QCoro::Task<> startAsyncFolderSync();
    void scheduleAsyncFolderScan();

    // ---- download (sync/download.cpp) ----
    QCoro::Task<> downloadRemoteFilesToLocal();
    // One listed server file written into `folder` as the download command writes each (its
    // job for one file): at its safe local path, received into a temporary file beside it and
    // renamed over it only when complete, a local edit (compared with what arrived) moved away
    // only once the new content is on disk. A file the same run wrote already
    // (`writtenInThisRun`) is no local edit. The file's own failures are written as its
    // "서버 파일 내려받기 실패: " line; a failure that ends a run is thrown.
    struct ServerFileDownload {
        enum class Result { Written, Failed, Cancelled };
        Result result = Result::Failed;
        QString localPath;
        bool keptLocalEdit = false;
        std::optional<QString> signature; // of the file as written
    };
    QCoro::Task<ServerFileDownload> downloadServerFile(QString folder, qint64 member, qint64 fileId,
                                                       QString relativePathAsListed,
                                                       QHash<QString, QString> manifest,
                                                       bool writtenInThisRun,
                                                       std::shared_ptr<Cancellation> cancellation);
    // Records the files a download wrote in the manifest with their signatures now, every other
    // entry as it was (a local edit not yet sent stays an edit). Throws when it cannot be saved.
    // A path's signature is taken from `writtenSignatures` when it is there (as written, so that
    // an edit made since is not recorded as the download's).
    QCoro::Task<> recordWrittenFiles(QString folder, QStringList writtenPaths,
                                     QHash<QString, QString> writtenSignatures = {});

    // ---- server clean-up and deletion (sync/cleanup.cpp) ----
    QCoro::Task<> cleanRemoteFilesMissingLocally();
    // The number of server files deleted; none when a deletion of all or most of the server
    // folder was put to the user a second time and declined (the cancel line is then logged).
    QCoro::Task<std::optional<int>> deleteRemoteFilesMissingLocally(QList<LocalFileEntry> files);
    QCoro::Task<> deleteSelectedSyncedFiles();
    // Asks the user through the confirmation dialog; logs `cancelledLine` when the answer is
    // no. True only when confirmed and the screen is still shown.
    QCoro::Task<bool> confirmOrLogCancel(ConfirmRequest request, QString cancelledLine);
    void toggleSyncedFileSelected(const QString& relativePath);
    void setSyncedFileSelected(const QString& relativePath, bool selected);
    void clearSelectedSyncedFiles();

    // ---- drag-and-drop import (sync/import.cpp) ----
    QCoro::Task<> importDroppedFiles(QStringList droppedPaths);
    void setDraggingFiles(bool value);
    // The keyboard's way to add files: the picker chooses files, which go through
    // importDroppedFiles like dropped ones. Nothing happens when the picker is cancelled.
    QCoro::Task<> pickFilesToImport();

    // ---- folder choice (sync/folder_choice.cpp) ----
    std::optional<QString> folderPickerInitialDirectory() const;
    QCoro::Task<> pickFolder();

    // ---- storage (storage/storage_usage.cpp) ----
    QCoro::Task<> refreshStorageUsage();
    QCoro::Task<> refreshAccountStorageUsage();
    QCoro::Task<> refreshGroupStorageUsage();
    QCoro::Task<> refreshAccountStorageUsageFromFileList();
    QCoro::Task<> refreshGroupStorageUsageFromFileList();
    qint64 localStorageUsedBytes() const;

    // Publishes progress (throttled); Phase::None clears it. A new uploading or downloading
    // phase restarts the transfer meter, which takes every bytesMoved of the phase.
    void setProgress(const SyncProgress& value, bool force = false);
    // The rate and time left of the transfer under way, from the bytes moved recently.
    TransferEstimate transferEstimate() const;

    // ---- cancel of a long run (sync/cancel.cpp) ----
    // Stops the sync-now or download run under way, if any: its request in flight is aborted at
    // once, no further request is sent, and the run ends with one line saying so.
    void cancelRun();
    // For the runs themselves: a new cancellation, published through `cancellable`; finish
    // clears it (call it however the run ends).
    std::shared_ptr<Cancellation> startCancellableRun();
    void finishCancellableRun();

signals:
    void changed();
    void progressChanged();
    void sessionRestoreFinished();
    // The watch had notifications from the folder (before any rescan).
    void folderEvent();
    // A rescan of the watch found these files new or changed in size or time.
    void folderFilesChanged(const QList<LocalFileEntry>& files);
    // An automatic run ended, with what it did (each run, also one that found nothing to do).
    void autoSyncRunEnded(const ostrel::AutoSyncRun& run);
    // autoSyncActivity() changed.
    void autoSyncActivityChanged(ostrel::AutoSyncActivity activity);

private:
    // The key of a sync folder's listing in m_listings: server, member and folder.
    QString listingCacheKey(qint64 member, qint64 folderId);

    Dependencies m_deps;
    Preferences m_preferences;
    ListingCache m_listings; // the selected folder's last tagged listing, for the run
    qint64 m_lastProgressMs = 0;
    TransferMeter m_transferMeter;
    std::shared_ptr<Cancellation> m_runCancellation;
    bool m_restoringSession = false; // load() is restoring the stored session
    Lifetime m_lifetime; // the waits of the operations; ended by dispose() and the destructor
    AutoSyncActivity m_autoSyncActivity = AutoSyncActivity::Off; // the last one emitted
};

// Runs a task to completion without awaiting it; exceptions are swallowed (logged to the
// developer log category; an operation the state ended, quietly). Use only for "start, not
// awaited" steps of the operations.
void startDetached(QCoro::Task<> task);

} // namespace ostrel
