// The automatic sync of a group folder: sending after the folder settles, receiving by asking
// for the listing periodically, and waiting longer after each failure.
#include "sync/auto_sync.h"

#include "errors.h"
#include "home_state.h"
#include "off_thread.h"
#include "request_helpers.h"
#include "sync/atomic_file.h"
#include "sync/folder_watch.h"
#include "sync/local_fs.h"
#include "sync/manifest.h"
#include "sync/paths.h"
#include "sync/server_listing.h"
#include "sync/signature.h"

#include "sync/safe_path.h"

#include <QFileInfo>
#include <QScopeGuard>
#include <QSet>

#include <exception>

namespace ostrel {

namespace {

// The changed files as they are now: those still there, with their size and time now, and
// whether any of them moved (a file still being written).
struct Settling {
    QList<LocalFileEntry> present;
    bool moved = false;
};

Settling settlingOf(const QList<LocalFileEntry>& files) {
    Settling settling;
    for (LocalFileEntry file : files) {
        const QFileInfo now(file.path);
        if (!now.exists() || !now.isFile())
            continue; // gone (a temporary file renamed away): nothing to send of it
        const QDateTime modified = now.lastModified().toUTC();
        if (now.size() != file.sizeBytes ||
            modified.toMSecsSinceEpoch() != file.modifiedAt.toMSecsSinceEpoch()) {
            settling.moved = true;
            file.sizeBytes = now.size();
            file.modifiedAt = modified;
        }
        settling.present.append(file);
    }
    return settling;
}

QString retryText(std::chrono::milliseconds wait) {
    return QString::number(std::chrono::duration_cast<std::chrono::seconds>(wait).count());
}

} // namespace

AutoSync::AutoSync(DesktopHomeState& state, QString folder)
    : QObject(&state), m_state(state), m_folder(std::move(folder)) {
    const Timings& timings = state.dependencies().timings;
    m_settle.setSingleShot(true);
    m_settle.setInterval(timings.autoSettle);
    connect(&m_settle, &QTimer::timeout, this, [this] { startDetached(settleChanges()); });
    m_poll.setInterval(timings.autoPoll);
    connect(&m_poll, &QTimer::timeout, this, [this] { request(false); });
    m_poll.start();
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, [this] { startWhenFree(); });

    // While the system says there is no network, runs wait for it instead of failing on a timer.
    if (NetworkStatus* network = state.dependencies().platform.network.get()) {
        m_reachability = network->reachability();
        connect(network, &NetworkStatus::reachabilityChanged, this, [this] { networkChanged(); });
    }

    // Every notification puts the settling off; the watch's rescan that follows names the files.
    connect(&state, &DesktopHomeState::folderEvent, this, [this] {
        if (!m_changed.isEmpty())
            m_settle.start();
    });
    connect(&state, &DesktopHomeState::folderFilesChanged, this,
            [this](const QList<LocalFileEntry>& files) { noteChanges(files); });
    // A run asked for while a user command held the busy flag starts once the flag is down.
    connect(&state, &DesktopHomeState::changed, this, [this] {
        if ((m_sendWanted || m_pollWanted) && !m_running && !m_state.busy)
            startWhenFree();
        m_state.noteAutoSyncActivity(); // signed out, or in again
    });
}

AutoSync::~AutoSync() = default;

void AutoSync::retire() {
    m_retired = true;
    m_settle.stop();
    m_poll.stop();
    m_retry.stop();
    disconnect(&m_state, nullptr, this, nullptr);
    if (NetworkStatus* network = m_state.dependencies().platform.network.get())
        disconnect(network, nullptr, this, nullptr);
    deleteWhenQuiet();
}

void AutoSync::deleteWhenQuiet() {
    if (m_retired && isQuiet())
        deleteLater();
}

void AutoSync::start() {
    // What changed while nothing watched (the client closed, the switch off) is sent by one sync
    // now at the start, whatever the watch's first walk found.
    m_sendAll = true;
    request(true);
}

void AutoSync::resume() {
    // The member asked for it to go on: a failure's back-off does not hold it up.
    m_retry.stop();
    m_pollWanted = true;
    startWhenFree();
}

void AutoSync::fastForward(bool settle, bool poll) {
    if (settle && m_settle.isActive()) {
        m_settle.stop();
        startDetached(settleChanges());
    }
    if (poll) {
        m_retry.stop();
        request(false);
    }
}

void AutoSync::networkChanged() {
    const NetworkStatus* network = m_state.dependencies().platform.network.get();
    const NetworkStatus::Reachability before =
        std::exchange(m_reachability, network->reachability());
    if (!triesOnNetworkChange(before, m_reachability))
        return;
    // What waited for the network, or for its back-off, is tried now, with a poll.
    m_retry.stop();
    m_pollWanted = true;
    startWhenFree();
}

void AutoSync::noteChanges(const QList<LocalFileEntry>& files) {
    for (const LocalFileEntry& file : files)
        m_changed.insert(file.path, file);
    if (!m_changed.isEmpty())
        m_settle.start();
}

void AutoSync::request(bool send) {
    if (send)
        m_sendWanted = true;
    else
        m_pollWanted = true;
    startWhenFree();
}

void AutoSync::startWhenFree() {
    if (m_retired || m_stopped || m_running || m_retry.isActive() ||
        (!m_sendWanted && !m_pollWanted) || !mayTryNow(m_reachability) ||
        m_state.autoSyncPausedUntil)
        return;
    const DesktopHomeState& state = m_state;
    if (!state.mounted || state.busy || !state.loggedIn || !state.memberId || !state.groupId ||
        state.localFolderPath != m_folder)
        return;
    m_running = true;
    m_state.noteAutoSyncActivity();
    startDetached(run());
}

QCoro::Task<> AutoSync::settleChanges() {
    if (m_changed.isEmpty() || m_settling)
        co_return;
    m_settling = true;
    const QList<LocalFileEntry> files = m_changed.values();
    // A named task: GCC 12 miscompiles a capturing lambda built inside a co_await.
    QCoro::Task<Settling> checking = m_state.offThread([files] { return settlingOf(files); });
    Settling settling = co_await checking;
    m_settling = false;
    if (m_retired) {
        deleteWhenQuiet();
        co_return;
    }
    // A file still being written, or a change the watch reported during the check (which
    // restarted the timer): the folder waits another quiet spell, compared with what it is now.
    if (settling.moved || m_settle.isActive()) {
        for (const LocalFileEntry& file : std::as_const(files))
            m_changed.remove(file.path);
        for (const LocalFileEntry& file : std::as_const(settling.present))
            m_changed.insert(file.path, file);
        if (!m_changed.isEmpty())
            m_settle.start();
        co_return;
    }
    m_changed.clear();
    m_toSend.append(settling.present);
    if (!m_toSend.isEmpty())
        request(true);
}

QCoro::Task<bool> AutoSync::hasUnsentChanges(QList<LocalFileEntry> files) {
    if (files.isEmpty())
        co_return false;
    const QString folder = m_folder;
    const QHash<QString, QString> manifest = co_await m_state.loadLocalSyncManifest();
    // A file the manifest records as it is now was written by a download (or sent already):
    // there is nothing to send of it.
    for (const LocalFileEntry& file : std::as_const(files)) {
        const auto recorded = manifest.constFind(relativePath(folder, file.path));
        if (recorded == manifest.constEnd() || *recorded != localFileSignature(file))
            co_return true;
    }
    co_return false;
}

QString AutoSync::recordPath() const {
    const QString manifest = localSyncManifestPath(m_folder);
    return QFileInfo(manifest).path() + QStringLiteral("/received-") +
           QString::number(m_state.syncFolderId.value_or(0)) + QStringLiteral(".json");
}

QCoro::Task<AutoSync::Received> AutoSync::receive(AutoSyncRun& outcome) {
    DesktopHomeState& state = m_state;
    if (!state.memberId || !state.syncFolderId)
        co_return Received::Unchanged; // no server folder yet: sync now registers it
    const qint64 member = *state.memberId;
    const qint64 folderId = *state.syncFolderId;
    const QString folder = m_folder;
    const QString record = recordPath();

    if (!m_actedOn) {
        QCoro::Task<std::optional<std::pair<QByteArray, ListedVersions>>> reading =
            state.offThread([record]() -> std::optional<std::pair<QByteArray, ListedVersions>> {
                QFile file(record);
                if (!file.open(QIODevice::ReadOnly))
                    return std::nullopt;
                return actedOnRecordFromText(file.readAll());
            });
        std::optional<std::pair<QByteArray, ListedVersions>> stored = co_await reading;
        m_etag = stored ? stored->first : QByteArray();
        m_actedOn = stored ? std::move(stored->second) : ListedVersions();
    }

    HttpResponse response = co_await state.requestFileListing(member, folderId, m_etag);
    if (response.status == 401)
        co_return Received::Unauthorized;
    if (response.status == 304 && !m_etag.isEmpty())
        co_return Received::Unchanged;
    const QByteArray etag = response.etag;
    ListedVersions listing = co_await convertServerListing(
        state, std::move(response), [](const Json& list) { return listedVersions(list); });

    const QList<std::pair<QString, ListedVersion>> arrived =
        arrivedFiles(*m_actedOn, listing, member);
    const ListedVersions before = *m_actedOn;
    QSet<QString> notWritten;
    if (!arrived.isEmpty()) {
        const QHash<QString, QString> manifest = co_await state.loadLocalSyncManifest();
        QStringList writtenPaths;
        QHash<QString, QString> writtenSignatures;
        std::exception_ptr failure;
        try {
            for (const auto& [path, version] : arrived) {
                // Two listed paths onto one local file: the second is no local edit.
                const bool writtenBefore =
                    writtenPaths.contains(safeLocalPathForRelativePath(folder, path));
                const DesktopHomeState::ServerFileDownload file = co_await state.downloadServerFile(
                    folder, member, version.id, path, manifest, writtenBefore, nullptr);
                if (file.result != DesktopHomeState::ServerFileDownload::Result::Written) {
                    notWritten.insert(path);
                    continue;
                }
                outcome.arrived.append(path);
                if (file.keptLocalEdit)
                    outcome.keptLocalEdits.append(path);
                writtenPaths.append(file.localPath);
                if (file.signature)
                    writtenSignatures.insert(file.localPath, *file.signature);
                state.log(QStringLiteral("자동 동기화 받음: ") + path);
            }
        } catch (const std::exception&) {
            failure = std::current_exception();
        }
        // What was written is recorded even when a later file ended the run, so that the next
        // sync now does not take it for a local change and send it back.
        if (!writtenPaths.isEmpty())
            co_await state.recordWrittenFiles(folder, writtenPaths, writtenSignatures);
        if (failure)
            std::rethrow_exception(failure);
        co_await state.refreshRemoteFiles(false);
    }

    // A file that was not written stays as it was acted on before, so that it is tried again
    // when the listing changes next.
    ListedVersions actedOn;
    for (const auto& [path, version] : std::as_const(listing.files)) {
        if (!notWritten.contains(path))
            actedOn.put(path, version);
        else if (const ListedVersion* previous = before.find(path))
            actedOn.put(path, *previous);
    }
    if (actedOn == *m_actedOn && etag == m_etag)
        co_return Received::Done;
    m_actedOn = actedOn;
    m_etag = etag;
    const QByteArray text = actedOnRecordText(etag, actedOn);
    QCoro::Task<bool> saving = state.offThread([record, text] {
        localfs::makeDirectories(QFileInfo(record).path());
        replaceFileAtomically(record, text);
        return true;
    });
    co_await saving;
    co_return Received::Done;
}

QCoro::Task<> AutoSync::run() {
    DesktopHomeState& state = m_state;
    const bool send = std::exchange(m_sendWanted, false);
    const bool sendAll = std::exchange(m_sendAll, false);
    m_pollWanted = false;
    QList<LocalFileEntry> toSend = std::exchange(m_toSend, {});
    state.update([&] { state.busy = true; });
    const auto releaseBusy = [&state] {
        if (state.mounted)
            state.update([&] { state.busy = false; });
        else
            state.busy = false;
    };
    // Released however the run ends, also when the state ends it.
    auto release = qScopeGuard(releaseBusy);

    AutoSyncRun outcome;
    bool unauthorized = false;
    std::optional<QString> failure;
    try {
        const Received received = co_await receive(outcome);
        if (received == Received::Unauthorized) {
            unauthorized = true;
        } else if (send) {
            const bool unsent = sendAll || co_await hasUnsentChanges(toSend);
            if (unsent)
                co_await state.syncNow();
        }
    } catch (const std::exception& error) {
        failure = diagnosticErrorMessage(error);
    }
    release.dismiss();
    releaseBusy();
    m_running = false;
    // Turned off (or the screen went away) while it ran: the run is over and tells nobody.
    if (m_retired || !state.mounted) {
        deleteWhenQuiet();
        co_return;
    }

    if (unauthorized) {
        // The session is no longer valid: nothing more runs until the member signs in again,
        // and the sign-in screen is shown.
        m_stopped = true;
        m_poll.stop();
        m_settle.stop();
        m_retry.stop();
        const QString reason = QStringLiteral("로그인이 만료되었습니다. 다시 로그인해주세요.");
        outcome.failureLine = QStringLiteral("자동 동기화 중지: ") + reason;
        state.log(outcome.failureLine);
        outcome.failure = reason;
        outcome.stopped = true;
        finish(outcome);
        startDetached(state.logout());
        co_return;
    }
    if (failure) {
        // Tried again after the wait, with what it was to send; the polls wait with it.
        if (send) {
            m_sendWanted = true;
            m_sendAll = m_sendAll || sendAll;
            m_toSend = toSend + m_toSend;
        }
        m_pollWanted = true;
        const Timings& timings = state.dependencies().timings;
        m_backoff = nextRetryDelay(m_backoff, timings.autoRetry, timings.autoRetryCap);
        m_retry.start(*m_backoff);
        outcome.failureLine = QStringLiteral("자동 동기화 실패: ") + *failure +
                              QStringLiteral(" (") + retryText(*m_backoff) +
                              QStringLiteral("초 후 다시 시도)");
        state.log(outcome.failureLine);
    } else {
        m_backoff.reset();
    }
    outcome.failure = failure;
    finish(outcome);
    // A change seen during the run: one follow-up run (none when a listener turned it off).
    startWhenFree();
}

void AutoSync::finish(const AutoSyncRun& outcome) {
    emit runFinished(outcome);
    emit m_state.autoSyncRunEnded(outcome);
    m_state.noteAutoSyncActivity();
}

void DesktopHomeState::updateAutoSync() {
    const FolderWatch* watch = folderWatchSubscription.get();
    const bool wanted = mounted && autoSyncEnabled && loggedIn && memberId && groupId && watch &&
                        localFolderPath == watch->folder();
    if (!wanted) {
        retireAutoSync();
        noteAutoSyncActivity();
        return;
    }
    if (autoSync && autoSync->folder() == watch->folder() && !autoSync->isStopped())
        return;
    retireAutoSync();
    autoSync.reset(new AutoSync(*this, watch->folder()));
    autoSync->start();
    noteAutoSyncActivity();
}

void DesktopHomeState::retireAutoSync() {
    // A run under way ends first; the automatic sync goes once it has (or with the state).
    if (autoSync)
        autoSync.release()->retire();
}

AutoSyncActivity DesktopHomeState::autoSyncActivity() const {
    if (!autoSync || autoSync->isStopped() || !loggedIn)
        return AutoSyncActivity::Off;
    if (autoSyncPausedUntil)
        return AutoSyncActivity::Paused;
    if (autoSync->isRunning())
        return AutoSyncActivity::Syncing;
    if (autoSync->retryDelay())
        return AutoSyncActivity::Failing;
    return AutoSyncActivity::Idle;
}

void DesktopHomeState::noteAutoSyncActivity() {
    const AutoSyncActivity now = autoSyncActivity();
    if (now == m_autoSyncActivity)
        return;
    m_autoSyncActivity = now;
    emit autoSyncActivityChanged(now);
}

void DesktopHomeState::pauseAutoSync(std::chrono::milliseconds duration) {
    if (!autoSyncPauseTimer) {
        autoSyncPauseTimer = std::make_unique<QTimer>();
        autoSyncPauseTimer->setSingleShot(true);
        connect(autoSyncPauseTimer.get(), &QTimer::timeout, this, [this] { resumeAutoSync(); });
    }
    autoSyncPauseTimer->start(duration);
    updateIfMounted([&] { autoSyncPausedUntil = m_deps.now().addMSecs(qint64(duration.count())); });
    noteAutoSyncActivity();
}

void DesktopHomeState::resumeAutoSync() {
    if (autoSyncPauseTimer)
        autoSyncPauseTimer->stop();
    if (!autoSyncPausedUntil)
        return;
    // The run starts before the screen hears of the end of the pause, so that it goes from
    // paused to syncing.
    autoSyncPausedUntil.reset();
    if (autoSync)
        autoSync->resume();
    updateIfMounted([] {});
    noteAutoSyncActivity();
}

} // namespace ostrel
