// Account and group storage figures: from the storage endpoints, or computed from the server's
// file list when those cannot be read.
#include "storage/storage_usage.h"

#include "errors.h"
#include "home_state.h"
#include "json_util.h"
#include "request_helpers.h"
#include "storage/storage_figures.h"
#include "sync/server_listing.h"

namespace ostrel {

namespace {
// A byte count in steps of 1024, one decimal for KB and MB, gigabyteDecimals for GB.
QString bytesText(qint64 bytes, int gigabyteDecimals) {
    // The unit is chosen from the whole byte count, and only then is the value divided and
    // rounded. For 2684354560 bytes the last branch applies and gives "2.50 GB" with two decimals
    // or "2.5 GB" with one.
    constexpr qint64 kKiB = 1024;
    constexpr qint64 kMiB = kKiB * 1024;
    constexpr qint64 kGiB = kMiB * 1024;
    if (bytes < kKiB)
        return QString::number(bytes) + QStringLiteral(" B");
    if (bytes < kMiB)
        return QString::number(double(bytes) / 1024, 'f', 1) + QStringLiteral(" KB");
    if (bytes < kGiB)
        return QString::number(double(bytes) / 1024 / 1024, 'f', 1) + QStringLiteral(" MB");
    return QString::number(double(bytes) / 1024 / 1024 / 1024, 'f', gigabyteDecimals) +
           QStringLiteral(" GB");
}

} // namespace

QString formatBytes(qint64 bytes) {
    return bytesText(bytes, 2);
}

QString formatStorageBytes(qint64 bytes) {
    return bytesText(bytes, 1);
}

// Adds up the sizes already held in localFiles without touching the disk, so the result is as
// current as that list.
qint64 DesktopHomeState::localStorageUsedBytes() const {
    qint64 sum = 0;
    for (const LocalFileEntry& file : localFiles)
        sum = saturatingAdd(sum, file.sizeBytes);
    return sum;
}

// The two refreshes run one after the other, the group's starting only once the account's,
// fallback included, is over. Each handles its own exceptions, so a failed account request does
// not keep the group figures from being read.
QCoro::Task<> DesktopHomeState::refreshStorageUsage() {
    co_await refreshAccountStorageUsage();
    co_await refreshGroupStorageUsage();
}

QCoro::Task<> DesktopHomeState::refreshAccountStorageUsage() {
    if (!memberId)
        co_return;
    // A handler cannot contain co_await, so the catch block only sets this flag and the fallback
    // is awaited after it.
    bool useFileList = false;
    try {
        const QString path =
            QStringLiteral("/members/") + QString::number(*memberId) + QStringLiteral("/storage");
        const QList<std::pair<QString, QString>> noQuery;
        const HttpResponse response =
            co_await sendApi("GET", path, noQuery, {}, m_deps.timings.listing);
        // A status outside 200 to 299, a body that is not JSON and an answer that is not an object
        // all throw here, before update, so the old figures stay in place until the fallback has
        // its own.
        const StorageFigures figures = readStorageFigures(successJsonBody(response));
        update([&] {
            accountUsedBytes = figures.usedBytes;
            accountQuotaBytes = figures.quotaBytes;
            accountFileCount = figures.fileCount;
        });
    } catch (const std::exception&) {
        useFileList = true; // the fallback reports its own failure
    }
    if (useFileList)
        co_await refreshAccountStorageUsageFromFileList();
}

QCoro::Task<> DesktopHomeState::refreshAccountStorageUsageFromFileList() {
    if (!memberId)
        co_return;
    // Copied before the first suspension, because logout can reset memberId while the request is
    // under way and the lambda below still needs the id.
    const qint64 member = *memberId;
    try {
        // Asked for without a folder, so listedUsage narrows the listing to the entries this
        // member uploaded.
        HttpResponse response = co_await requestFileListing(member, std::nullopt);
        const ListedUsage usage = co_await convertServerListing(
            *this, std::move(response), [member](Json& list) { return listedUsage(list, member); });
        update([&] {
            accountUsedBytes = usage.bytes;
            // A listing yields no quota, so the default replaces whatever quota was shown before.
            accountQuotaBytes = kDefaultQuotaBytes;
            accountFileCount = usage.files;
        });
        log(QStringLiteral("내 계정 용량 조회 완료: 기존 파일 목록 기준"));
    } catch (const std::exception& failure) {
        // The failure ends here as a log line, and the account figures keep their last values.
        log(QStringLiteral("내 계정 용량 조회 실패: ") + userErrorMessage(failure));
    }
}

QCoro::Task<> DesktopHomeState::refreshGroupStorageUsage() {
    // Without a selected server folder nothing is requested, and the group figures are left as
    // they are.
    if (!memberId || !syncFolderId)
        co_return;
    bool useFileList = false;
    try {
        const QList<std::pair<QString, QString>> query = {
            {QStringLiteral("member_id"), QString::number(*memberId)},
            {QStringLiteral("folder_id"), QString::number(*syncFolderId)},
        };
        const HttpResponse response = co_await sendApi("GET", QStringLiteral("/sync/files/storage"),
                                                       query, {}, m_deps.timings.listing);
        const StorageFigures figures = readStorageFigures(successJsonBody(response));
        // Only the used bytes and the file count are taken over; the quota that readStorageFigures
        // also fills in is not used for a group.
        update([&] {
            groupUsedBytes = figures.usedBytes;
            groupFileCount = figures.fileCount;
        });
    } catch (const std::exception&) {
        useFileList = true; // the fallback reports its own failure
    }
    if (useFileList)
        co_await refreshGroupStorageUsageFromFileList();
}

QCoro::Task<> DesktopHomeState::refreshGroupStorageUsageFromFileList() {
    // Tested again because the ids may have been reset while the storage request was awaited.
    if (!memberId || !syncFolderId)
        co_return;
    try {
        HttpResponse response = co_await requestFileListing(*memberId, syncFolderId);
        // The request already names the folder, so no uploader is given and files from all members
        // count.
        const ListedUsage usage = co_await convertServerListing(
            *this, std::move(response), [](Json& list) { return listedUsage(list, std::nullopt); });
        update([&] {
            groupUsedBytes = usage.bytes;
            groupFileCount = usage.files;
        });
        log(QStringLiteral("선택 그룹 용량 조회 완료: 기존 파일 목록 기준"));
    } catch (const std::exception& failure) {
        log(QStringLiteral("선택 그룹 용량 조회 실패: ") + userErrorMessage(failure));
    }
}

} // namespace ostrel
