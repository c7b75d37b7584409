// Server clean-up (delete the server files the local folder no longer holds) and deletion of
// the member's own selected files. Neither ever deletes a local file.
#include "errors.h"
#include "home_state.h"
#include "json_util.h"
#include "off_thread.h"
#include "request_helpers.h"
#include "sync/cleanup_plan.h"
#include "sync/deletion_guard.h"
#include "sync/manifest.h"
#include "sync/paths.h"
#include "sync/server_listing.h"

#include <QScopeGuard>

namespace ostrel {

namespace {
QList<std::pair<QString, QString>> memberQuery(qint64 memberId) {
    return {{QStringLiteral("member_id"), QString::number(memberId)}};
}

QString deletePath(qint64 fileId) {
    return QStringLiteral("/sync/files/") + QString::number(fileId);
}
} // namespace

// Asks through the interface and returns the answer; a refusal writes cancelledLine to the log
// here, so callers simply return on false.
QCoro::Task<bool> DesktopHomeState::confirmOrLogCancel(ConfirmRequest request,
                                                       QString cancelledLine) {
    // Stays false when there is no interface to ask, so without one the answer counts as a refusal
    // and the callers delete nothing.
    bool confirmed = false;
    if (m_deps.ui)
        confirmed = co_await wait(m_deps.ui->confirm(std::move(request)));
    if (!confirmed)
        log(cancelledLine);
    co_return confirmed;
}

// Runs the clean-up from the permission check through the first confirmation and a fresh scan to
// the deletions. The comparison with the server and the second confirmation for large deletions
// happen in deleteRemoteFilesMissingLocally().
QCoro::Task<> DesktopHomeState::cleanRemoteFilesMissingLocally() {
    if (!canCleanRemoteFiles()) {
        log(QStringLiteral("서버 정리 불가: 그룹 소유자 또는 관리자만 실행할 수 있습니다."));
        co_return;
    }
    ConfirmRequest request{
        QStringLiteral("서버 파일 정리"),
        QStringLiteral("현재 로컬 폴더에 없는 서버 파일을 그룹 공유 목록에서 삭제 처리합니다. "
                       "계속할까요?"),
        QStringLiteral("취소"), QStringLiteral("정리")};
    const QString cancelled = QStringLiteral("서버 파일 정리 취소");
    if (!co_await confirmOrLogCancel(std::move(request), cancelled))
        co_return;
    // Scanned only after the confirmation, so files added to the folder while the dialog was open
    // count as present and are not deleted from the server.
    const QList<LocalFileEntry> scan = co_await scanFolder();
    const std::optional<int> deleted = co_await deleteRemoteFilesMissingLocally(scan);
    // No value means the second confirmation was not given. That path has logged its own cancel
    // line, so no completion line follows.
    if (!deleted)
        co_return;
    co_await refreshStorageUsage();
    log(QStringLiteral("서버 파일 정리 완료: 삭제 ") + QString::number(*deleted) +
        QStringLiteral("개"));
}

// Deletes the listed files whose relative path is not among those of `files`, and returns how many
// deletions the server accepted. Returns nullopt only when a mass deletion is not confirmed; a
// missing precondition or an exception is logged and gives 0.
QCoro::Task<std::optional<int>>
DesktopHomeState::deleteRemoteFilesMissingLocally(QList<LocalFileEntry> files) {
    if (!memberId || !syncFolderId) {
        log(QStringLiteral("서버 정리 불가: 로그인 또는 그룹 공유폴더 ID가 없습니다."));
        co_return 0;
    }
    if (!localFolderPath || localFolderPath->isEmpty()) {
        log(QStringLiteral("서버 정리 불가: 로컬 폴더가 지정되지 않았습니다."));
        co_return 0;
    }
    // Copied before the first co_await: the state's members can change while this coroutine is
    // suspended, and the plan and every deletion must keep to one folder and one member.
    const QString folder = *localFolderPath;
    const qint64 member = *memberId;

    try {
        HttpResponse listing = co_await requestFileListing(member, syncFolderId);
        // The local paths and the listing of up to a million files are built, compared and
        // freed on a worker: on the window's thread they held it for most of a second.
        // The task is named, not awaited as a temporary: GCC 12 mishandles a capturing lambda
        // that is a temporary of a co_await expression (the heap was corrupted).
        QCoro::Task<CleanupPlan> planning = convertServerListingBody(
            *this, std::move(listing), [folder, files = std::move(files)](const QByteArray& body) {
                return planCleanup(body, localRelativePaths(folder, files));
            });
        CleanupPlan plan = co_await planning;
        // The deletions may be as many as the listed files: freed on a worker too.
        const auto releasePlan = qScopeGuard([&plan] { releaseOffThread(std::move(plan)); });
        // A reference into `plan`, not a copy. It stays usable through the loop because
        // releasePlan moves the plan away only when the try block is left.
        const QList<CleanupPlan::Deletion>& deletions = plan.deletions;
        const qint64 listed = plan.listed;

        // For example, 12 deletions of 20 listed files ask again (24 > 20 and 12 > 10), 10 of 15
        // do not, and 3 of 3 do because nothing would remain.
        if (isMassDeletion(deletions.size(), listed)) {
            bool confirmed = false;
            if (m_deps.ui) {
                MassDeletionRequest request{deletions.size(), listed, selectedGroupName, folder};
                confirmed = co_await wait(m_deps.ui->confirmMassDeletion(std::move(request)));
            }
            if (!confirmed) {
                log(QStringLiteral("서버 파일 정리 취소"));
                co_return std::nullopt;
            }
        }

        int deleted = 0;
        // Files are deleted one request at a time. An error response is logged and costs only its
        // own file, whereas an exception leaves the loop for the catch below and the remaining
        // files are not requested.
        for (const CleanupPlan::Deletion& deletion : deletions) {
            const QList<std::pair<QString, QString>> query = memberQuery(member);
            const HttpResponse response = co_await sendApi("DELETE", deletePath(deletion.id), query,
                                                           QByteArray(), m_deps.timings.listing);
            if (response.ok()) {
                ++deleted;
            } else {
                log(QStringLiteral("서버 파일 삭제 실패: ") + deletion.relativePath + u' ' +
                    apiErrorMessage(response));
            }
        }
        if (deleted > 0)
            log(QStringLiteral("서버 파일 정리 완료: ") + QString::number(deleted) +
                QStringLiteral("개"));
        co_await refreshStorageUsage();
        co_return deleted;
    } catch (const std::exception& failure) {
        log(QStringLiteral("서버 파일 정리 실패: ") + userErrorMessage(failure));
    }
    co_return 0;
}

// Deletes from the server the selected files that are in the local list and were uploaded by this
// member. Ownership is settled before the confirmation, so the number it shows is the number of
// files that will be requested.
QCoro::Task<> DesktopHomeState::deleteSelectedSyncedFiles() {
    const QStringList selection = selectedSyncedPaths.values();
    if (!memberId || !syncFolderId || selection.isEmpty())
        co_return;
    const qint64 member = *memberId;
    const QSet<QString> selected(selection.cbegin(), selection.cend());
    // One snapshot serves both the ownership check and the later lookup of ids, so each request
    // names the very entry that was checked, even if the state's lists change during the waits.
    const QHash<QString, RemoteFileEntry> remoteByPath = remoteFilesByPath();

    QList<LocalFileEntry> deletions;
    for (const LocalFileEntry& file : std::as_const(localFiles)) {
        if (!selected.contains(file.relativePath))
            continue;
        // A selected path that the server does not list, or that another member uploaded, is left
        // out without a line. With three files selected and one of them uploaded by someone else,
        // the confirmation says two.
        const auto remote = remoteByPath.constFind(file.relativePath);
        if (remote != remoteByPath.constEnd() && remote->uploaderMemberId == member)
            deletions.append(file);
    }
    if (deletions.isEmpty()) {
        log(QStringLiteral("삭제할 수 있는 내 동기화 파일이 없습니다."));
        if (mounted)
            update([&] { selectedSyncedPaths.clear(); });
        co_return;
    }

    ConfirmRequest request{QStringLiteral("선택 파일 삭제"),
                           QStringLiteral("선택한 내 동기화 파일 ") +
                               QString::number(deletions.size()) +
                               QStringLiteral("개를 서버 공유 목록에서만 삭제합니다. 로컬 파일은 "
                                              "유지됩니다."),
                           QStringLiteral("취소"), QStringLiteral("삭제")};
    const QString cancelled = QStringLiteral("선택 파일 삭제 취소");
    // A refusal returns before the selection is touched, so the same files remain selected for
    // another try.
    if (!co_await confirmOrLogCancel(std::move(request), cancelled))
        co_return;

    int deleted = 0;
    for (const LocalFileEntry& file : std::as_const(deletions)) {
        const auto remote = remoteByPath.constFind(file.relativePath);
        if (remote == remoteByPath.constEnd())
            continue;
        // The try is inside the loop, unlike in the clean-up above: an exception for one file is
        // logged and the next file is still requested.
        try {
            const QList<std::pair<QString, QString>> query = memberQuery(member);
            const HttpResponse response = co_await sendApi("DELETE", deletePath(remote->id), query,
                                                           QByteArray(), m_deps.timings.listing);
            if (response.ok()) {
                ++deleted;
            } else {
                log(QStringLiteral("서버 파일 삭제 실패: ") + file.relativePath + u' ' +
                    apiErrorMessage(response));
            }
        } catch (const std::exception& failure) {
            log(QStringLiteral("서버 파일 삭제 실패: ") + file.relativePath + u' ' +
                diagnosticErrorMessage(failure));
        }
    }

    // A deletion sends no content: every entry stays as it was, so an edit not yet sent (in a
    // file whose deletion failed, or in any other) is still sent by sync now and kept by a
    // download.
    co_await recordFolderStateAfterChange(InStep::unknownOnly());
    // Clears the whole selection, including files whose deletion failed; those must be selected
    // again to be retried.
    update([&] { selectedSyncedPaths.clear(); });
    log(QStringLiteral("선택 파일 서버 삭제 완료: ") + QString::number(deleted) +
        QStringLiteral("개, 로컬 파일 유지"));
}

void DesktopHomeState::toggleSyncedFileSelected(const QString& relativePath) {
    if (!mounted)
        return;
    update([&] {
        // QSet::remove() returns false when the path was not in the set, which is exactly the case
        // where toggling has to insert it.
        if (!selectedSyncedPaths.remove(relativePath))
            selectedSyncedPaths.insert(relativePath);
    });
}

// Sets the state outright instead of flipping it, so repeating a call with the same arguments
// leaves the selection unchanged.
void DesktopHomeState::setSyncedFileSelected(const QString& relativePath, bool selected) {
    if (!mounted)
        return;
    update([&] {
        if (selected)
            selectedSyncedPaths.insert(relativePath);
        else
            selectedSyncedPaths.remove(relativePath);
    });
}

void DesktopHomeState::clearSelectedSyncedFiles() {
    if (!mounted)
        return;
    update([&] { selectedSyncedPaths.clear(); });
}

} // namespace ostrel
