// Registration of this computer's folder as the selected group's server sync folder.
#include "errors.h"
#include "home_state.h"
#include "json_util.h"
#include "request_helpers.h"

namespace ostrel {

namespace {
const QString kMissingFolderId = QStringLiteral("폴더 ID가 응답에 없습니다.");
} // namespace

// Gives the known folder id, or registers the folder and gives the id the server answers with. The
// result is nullopt without a member or a group, and also after a std::exception in the
// registration, which is logged instead of reaching the caller.
QCoro::Task<std::optional<qint64>> DesktopHomeState::ensureRemoteSyncFolder() {
    if (syncFolderId) {
        // Copied before the wait, so that the result does not depend on what happens to
        // syncFolderId during it.
        const qint64 known = *syncFolderId;
        co_await refreshStorageUsage();
        co_return known;
    }
    if (!memberId || !groupId)
        co_return std::nullopt;

    try {
        Json body = Json::object();
        body["member_id"] = *memberId;
        body["group_id"] = *groupId;
        // With no name selected, group 7 is sent as "그룹 7".
        const QString groupName = selectedGroupName.isEmpty()
                                      ? QStringLiteral("그룹 ") + QString::number(*groupId)
                                      : selectedGroupName;
        body["group_name"] = groupName.toStdString();
        body["name"] = "desktop";
        body["device_type"] = clientPlatformName();
        // Without a local folder the member is still sent, as null.
        if (localFolderPath)
            body["local_identifier"] = localFolderPath->toStdString();
        else
            body["local_identifier"] = nullptr;
        // The replace handler keeps dump from throwing on invalid UTF-8.
        QByteArray bodyText =
            QByteArray::fromStdString(body.dump(-1, ' ', false, Json::error_handler_t::replace));

        // A registration the server accepts is kept even when the screen closes meanwhile, so
        // that the next start does not register the folder again.
        const QList<std::pair<QString, QString>> noQuery;
        const HttpResponse response =
            co_await sendApi("POST", QStringLiteral("/folders"), noQuery, std::move(bodyText),
                             m_deps.timings.listing, {}, {}, Until::Destroyed);
        const Json answer = successJsonBody(response);
        if (!answer.is_object())
            throw FormatError(QStringLiteral("The folder registration answer is not an object"));
        const Json* idValue = jsonMember(answer, "id");
        const std::optional<qint64> id = idValue ? jsonInt(*idValue) : std::nullopt;
        // A missing id and one that jsonInt gives no value for end alike, in the catch below.
        if (!id)
            throw StateError(kMissingFolderId);

        // Done before the waits below: if one of them throws, this call returns nullopt, but a
        // later call that finds the id stored does not register again.
        updateIfMounted([&] {
            syncFolderId = *id;
            accountQuotaBytes = kDefaultQuotaBytes;
        });
        co_await saveSelectedGroupShareSettings(nullptr, Until::Destroyed);
        endIfDisposed();
        co_await refreshStorageUsage();
        log(QStringLiteral("서버 동기화 폴더 등록 완료"));
        co_return *id;
    } catch (const std::exception& failure) {
        log(QStringLiteral("서버 동기화 폴더 등록 실패: ") + userErrorMessage(failure));
    }
    // Reached only after a caught failure, since success returns inside the try.
    co_return std::nullopt;
}

} // namespace ostrel
