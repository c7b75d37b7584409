#pragma once

// A signed-in home state for widget tests of the signed-in screens: the client fixture with
// memory stores, a transport that records requests and answers every one with 503, a fixed
// clock, and helpers that fill the state with a realistic situation.

#include "client_fixture.h"

#include "home_state.h"
#include "localization/app_locale.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QDir>
#include <QImage>
#include <QStandardPaths>
#include <QWidget>

#include <memory>

namespace ostrel::test {

inline LocalFileEntry fileEntry(const QString& folder, const QString& relativePath, qint64 size,
                                int minutesAgo = 0) {
    LocalFileEntry entry;
    entry.relativePath = relativePath;
    entry.path = folder + QLatin1Char('/') + relativePath;
    entry.sizeBytes = size;
    entry.modifiedAt = QDateTime(QDate(2024, 5, 2), QTime(14, 30)).addSecs(-60 * minutesAgo);
    return entry;
}

// Fills a signed-in state with a member of group 2 (role as given) with a folder of a few files,
// some uploaded by the member, one by someone else, one not uploaded yet.
inline void fillSampleState(DesktopHomeState& s, const QString& role = QStringLiteral("owner")) {
    s.userLabel = QStringLiteral("김하늘");
    s.appVersionLabel = QStringLiteral("v1.0.0+1");
    s.groups = {
        {1, QStringLiteral("디자인팀"), 11, std::nullopt},
        {2, QStringLiteral("브랜딩 리뉴얼"), 12, 1},
        {3, QStringLiteral("웹사이트 개편"), 13, 1},
        {4, QStringLiteral("영업본부"), 14, std::nullopt},
        {5, QStringLiteral("2024 제안서"), 15, 4},
    };
    s.groupId = 2;
    s.selectedGroupName = QStringLiteral("브랜딩 리뉴얼");
    s.syncFolderId = 12;
    s.groupMembers = {{42, role}, {77, QStringLiteral("member")}};
    const QString folder = QStringLiteral("/home/haneul/Documents/Ostrel/groups/group_2");
    s.localFolderPath = folder;
    s.localFiles = {
        fileEntry(folder, QStringLiteral("docs/report-final.pdf"), 4404019, 1),
        fileEntry(folder, QStringLiteral("brand/logo-primary.svg"), 18432, 5),
        fileEntry(folder, QStringLiteral("brand/palette.ase"), 2048, 9),
        fileEntry(folder, QStringLiteral("meeting/2024-05-02 회의록.docx"), 73728, 30),
        fileEntry(folder, QStringLiteral("photos/shoot-day1/IMG_0412.jpg"), 5347737, 60),
        fileEntry(folder, QStringLiteral("README.txt"), 812, 120),
    };
    ++s.localFilesRevision;
    s.remoteFiles = {
        {101, QStringLiteral("docs/report-final.pdf"), 42},
        {102, QStringLiteral("brand/logo-primary.svg"), 42},
        {103, QStringLiteral("brand/palette.ase"), 77},
        {104, QStringLiteral("meeting/2024-05-02 회의록.docx"), 42},
        {105, QStringLiteral("photos/shoot-day1/IMG_0412.jpg"), 77},
    };
    s.ownRemotePaths = uploadedBy(s.remoteFiles, s.memberId);
    ++s.remoteFilesRevision;
    s.selectedSyncedPaths.insert(QStringLiteral("brand/logo-primary.svg"));
    s.accountUsedBytes = 364904448;
    s.accountQuotaBytes = 1073741824;
    s.accountFileCount = 128;
    s.groupUsedBytes = 9845760;
    s.groupFileCount = 5;
    s.activityLog = {
        QStringLiteral("14:32  동기화 완료: 로컬 6개, 변경 2개, 업로드 2개"),
        QStringLiteral("14:31  로컬 폴더 스캔 완료: 6개"),
        QStringLiteral("14:30  그룹 선택: 브랜딩 리뉴얼"),
    };
    s.statusMessage = QStringLiteral("동기화 완료: 로컬 6개, 변경 2개, 업로드 2개");
    s.update([] {});
}

struct ScreenFixture : ClientFixture {
    AppLocale locale;
    // The state's monotonic clock, moved by the test.
    qint64& clockMs;

    explicit ScreenFixture(const QString& language = QStringLiteral("ko-KR"))
        : ScreenFixture(language, std::make_shared<qint64>(0)) {}

    // A member of group 2 (role as given) with a folder of a few files, some uploaded by the
    // member, one by someone else, one not uploaded yet.
    void fillSample(const QString& role = QStringLiteral("owner")) {
        fillSampleState(*state, role);
    }

private:
    ScreenFixture(const QString& language, std::shared_ptr<qint64> clock)
        : ClientFixture(screenOptions(clock)), locale(QStringList{language}), clockMs(*clock),
          m_clock(std::move(clock)) {
        state->apiBaseUrlController->setText(QStringLiteral("https://api.ostrel.example"));
        state->loggedIn = true;
        state->memberId = 42;
        state->apiToken = QStringLiteral("token");
    }

    static Options screenOptions(const std::shared_ptr<qint64>& clock) {
        Options options;
        options.preferences = Preferences::InMemory;
        options.now = [] {
            return QDateTime(QDate(2024, 5, 2), QTime(14, 32));
        };
        options.steadyMs = [clock] {
            return *clock;
        };
        return options;
    }

    std::shared_ptr<qint64> m_clock;
};

// Saves a picture of the widget in the temporary directory and returns its path, for the
// message of a failing check.
inline QString saveGrab(QWidget& widget, const QString& name) {
    const QString dir = QDir::tempPath() + QStringLiteral("/ostrel-widget-shots");
    QDir().mkpath(dir);
    const QString path = dir + QLatin1Char('/') + name + QStringLiteral(".png");
    widget.grab().save(path);
    return path;
}

} // namespace ostrel::test
