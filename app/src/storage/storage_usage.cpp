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
    // Decimal text counts as well: a member "2048" gives 2048.
    return jsonInt(*value).value_or(fallback);
}

// Sums that a hostile listing cannot overflow.
qint64 saturatingAdd(qint64 a, qint64 b) {
    qint64 sum = 0;
    // Two numbers can overflow only when their signs agree, so the sign of b alone tells which
    // limit was passed.
    if (__builtin_add_overflow(a, b, &sum))
        return b < 0 ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
    return sum;
}

// Run before any summing, so one element of the wrong type rejects the whole list. Without it
// jsonMember would answer null for that element and it would pass as a file of size 0.
void requireObjects(const Json& list) {
    for (const Json& element : list) {
        if (!element.is_object())
            throw StateError(malformedListingMessage());
    }
}
} // namespace

// Steps are 1024, with one decimal from KB up: 1023 gives "1023 B" and 1536 gives "1.5 KB". The
// unit is chosen before rounding, so 1048575 reads "1024.0 KB". GB is the largest unit, and a
// negative count stays in bytes.
QString formatStorageBytes(qint64 bytes) {
    constexpr qint64 kKiB = 1024;
    constexpr qint64 kMiB = kKiB * 1024;
    constexpr qint64 kGiB = kMiB * 1024;
    if (bytes < kKiB)
        return QString::number(bytes) + QStringLiteral(" B");
    if (bytes < kMiB)
        return QString::number(double(bytes) / 1024, 'f', 1) + QStringLiteral(" KB");
    if (bytes < kGiB)
        return QString::number(double(bytes) / 1024 / 1024, 'f', 1) + QStringLiteral(" MB");
    return QString::number(double(bytes) / 1024 / 1024 / 1024, 'f', 1) + QStringLiteral(" GB");
}

// Adds up the sizes held in localFiles, without touching the disk, so the figure is as old as that
// list.
qint64 DesktopHomeState::localStorageUsedBytes() const {
    qint64 sum = 0;
    for (const LocalFileEntry& file : localFiles)
        sum = saturatingAdd(sum, file.sizeBytes);
    return sum;
}

// The two run one after the other. The account part catches its request errors itself, so a
// failure there does not keep the group part from running.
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
        if (!response.ok())
            throw StateError(apiErrorMessage(response));
        const Json body = parseJsonOrThrow(response.bodyText());
        if (!body.is_object())
            throw FormatError(QStringLiteral("The storage answer is not an object"));
        // The state may have been unmounted while the request was pending. Leaving here skips both
        // the update and the file list fallback.
        if (!mounted)
            co_return;
        update([&] {
            // An object without these members still counts as an answer: it gives 0 used bytes,
            // the default quota and 0 files, and the file list is not asked.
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
    // Copied before the first suspension, so the rows are matched against the same id the listing
    // was requested for, even if memberId changes meanwhile.
    const qint64 member = *memberId;
    try {
        HttpResponse response = co_await requestFileListing(member, std::nullopt);
        const Json list = co_await serverListingArray(std::move(response));
        requireObjects(list);
        qint64 sum = 0;
        qint64 count = 0;
        for (const Json& element : list) {
            const Json* uploader = jsonMember(element, "uploader_member_id");
            // An absent or unreadable uploader never equals member, since an empty optional
            // differs from every value; such rows are left out of both the sum and the count.
            if (!uploader || jsonInt(*uploader) != member)
                continue;
            // A row without a readable size adds 0 bytes but is still counted as a file.
            sum = saturatingAdd(sum, intOr(element, "size_bytes", 0));
            ++count;
        }
        if (!mounted)
            co_return;
        update([&] {
            accountUsedBytes = sum;
            // The quota is not taken from the listing, so the default replaces any value from an
            // earlier answer.
            accountQuotaBytes = kDefaultQuotaBytes;
            accountFileCount = count;
        });
        log(QStringLiteral("내 계정 용량 조회 완료: 기존 파일 목록 기준"));
    } catch (const std::exception& failure) {
        log(QStringLiteral("내 계정 용량 조회 실패: ") + userErrorMessage(failure));
    }
}

// Works like the account refresh, but needs a selected folder too and leaves the quota alone.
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
        if (!response.ok())
            throw StateError(apiErrorMessage(response));
        const Json body = parseJsonOrThrow(response.bodyText());
        if (!body.is_object())
            throw FormatError(QStringLiteral("The storage answer is not an object"));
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
        const Json list = co_await serverListingArray(std::move(response));
        requireObjects(list);
        qint64 sum = 0;
        // Unlike the account sum, this takes the rows of all uploaders, so the file count is
        // simply the length of the list.
        for (const Json& element : list)
            sum = saturatingAdd(sum, intOr(element, "size_bytes", 0));
        const qint64 count = qint64(list.size());
        if (!mounted)
            co_return;
        update([&] {
            groupUsedBytes = sum;
            groupFileCount = count;
        });
        log(QStringLiteral("선택 그룹 용량 조회 완료: 기존 파일 목록 기준"));
    } catch (const std::exception& failure) {
        log(QStringLiteral("선택 그룹 용량 조회 실패: ") + userErrorMessage(failure));
    }
}

} // namespace ostrel
