// Account and group storage figures: from the storage endpoints, or computed from the server's
// file list when those cannot be read.
#include "storage/storage_usage.h"

#include "errors.h"
#include "home_state.h"
#include "json_util.h"
#include "request_helpers.h"
#include "sync/server_listing.h"

#include <limits>

namespace ostrel {

namespace {
// The member read as an integer; fallback when absent, null or not an integer (12.5 included).
qint64 intOr(const Json& object, const char* key, qint64 fallback) {
    const Json* value = jsonMember(object, key);
    if (!value)
        return fallback;
    return jsonInt(*value).value_or(fallback);
}

// Sums that a hostile listing cannot overflow.
qint64 saturatingAdd(qint64 a, qint64 b) {
    qint64 sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return b < 0 ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
    return sum;
}

// The object a storage request answered; throws for a refused request or another shape.
Json storageAnswer(const HttpResponse& response) {
    Json body = successJsonBody(response);
    if (!body.is_object())
        throw FormatError(QStringLiteral("The storage answer is not an object"));
    return body;
}

struct ListedUsage {
    qint64 bytes = 0;
    qint64 files = 0;
};

// The size and number of the listed files, of one uploader only when `uploader` is given.
// Runs on the listing's worker thread.
ListedUsage listedUsage(const Json& list, std::optional<qint64> uploader) {
    ListedUsage usage;
    for (const Json& element : list) {
        if (!element.is_object())
            throw StateError(malformedListingMessage());
    }
    for (const Json& element : list) {
        if (uploader) {
            const Json* listedUploader = jsonMember(element, "uploader_member_id");
            if (!listedUploader || jsonInt(*listedUploader) != uploader)
                continue;
        }
        usage.bytes = saturatingAdd(usage.bytes, intOr(element, "size_bytes", 0));
        ++usage.files;
    }
    return usage;
}

// A byte count in steps of 1024, one decimal for KB and MB, gigabyteDecimals for GB.
QString bytesText(qint64 bytes, int gigabyteDecimals) {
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

qint64 DesktopHomeState::localStorageUsedBytes() const {
    qint64 sum = 0;
    for (const LocalFileEntry& file : localFiles)
        sum = saturatingAdd(sum, file.sizeBytes);
    return sum;
}

QCoro::Task<> DesktopHomeState::refreshStorageUsage() {
    co_await refreshAccountStorageUsage();
    co_await refreshGroupStorageUsage();
}

QCoro::Task<> DesktopHomeState::refreshAccountStorageUsage() {
    if (!memberId)
        co_return;
    bool useFileList = false;
    try {
        const QString path =
            QStringLiteral("/members/") + QString::number(*memberId) + QStringLiteral("/storage");
        const QList<std::pair<QString, QString>> noQuery;
        const HttpResponse response =
            co_await sendApi("GET", path, noQuery, {}, m_deps.timings.listing);
        const Json body = storageAnswer(response);
        if (!mounted)
            co_return;
        update([&] {
            accountUsedBytes = intOr(body, "used_bytes", 0);
            accountQuotaBytes = intOr(body, "quota_bytes", kDefaultQuotaBytes);
            accountFileCount = intOr(body, "file_count", 0);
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
    const qint64 member = *memberId;
    try {
        HttpResponse response = co_await requestFileListing(member, std::nullopt);
        const ListedUsage usage = co_await convertServerListing(
            std::move(response), [member](Json& list) { return listedUsage(list, member); });
        if (!mounted)
            co_return;
        update([&] {
            accountUsedBytes = usage.bytes;
            accountQuotaBytes = kDefaultQuotaBytes;
            accountFileCount = usage.files;
        });
        log(QStringLiteral("내 계정 용량 조회 완료: 기존 파일 목록 기준"));
    } catch (const std::exception& failure) {
        log(QStringLiteral("내 계정 용량 조회 실패: ") + userErrorMessage(failure));
    }
}

QCoro::Task<> DesktopHomeState::refreshGroupStorageUsage() {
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
        const Json body = storageAnswer(response);
        if (!mounted)
            co_return;
        update([&] {
            groupUsedBytes = intOr(body, "used_bytes", 0);
            groupFileCount = intOr(body, "file_count", 0);
        });
    } catch (const std::exception&) {
        useFileList = true; // the fallback reports its own failure
    }
    if (useFileList)
        co_await refreshGroupStorageUsageFromFileList();
}

QCoro::Task<> DesktopHomeState::refreshGroupStorageUsageFromFileList() {
    if (!memberId || !syncFolderId)
        co_return;
    try {
        HttpResponse response = co_await requestFileListing(*memberId, syncFolderId);
        const ListedUsage usage = co_await convertServerListing(
            std::move(response), [](Json& list) { return listedUsage(list, std::nullopt); });
        if (!mounted)
            co_return;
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
