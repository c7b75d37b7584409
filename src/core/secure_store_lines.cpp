/*
 * Maps a secure store event to one fixed Korean sentence for the activity log, with nothing kept
 * between calls.
 */
#include "secure_store_lines.h"

namespace ostrel {

QString secureStoreActivityLine(Preferences::SecureStoreEvent event) {
    using Event = Preferences::SecureStoreEvent;
    switch (event) {
    case Event::KeptUnavailable:
        return QStringLiteral(
            "키링을 사용할 수 없어 로그인 정보를 이번 실행 동안만 메모리에 보관합니다.");
    case Event::KeptNoAnswer:
        return QStringLiteral(
            "키링이 응답하지 않아 로그인 정보를 이번 실행 동안만 메모리에 보관합니다.");
    case Event::ReadNoAnswer:
        return QStringLiteral("키링이 응답하지 않아 저장된 로그인 정보를 읽지 못했습니다.");
    // The two owed removals promise different things: an unavailable keyring is retried at the
    // next run, a silent one as soon as it answers.
    case Event::RemovalOwedUnavailable:
        return QStringLiteral("키링을 사용할 수 없어 키링의 로그인 정보를 지우지 못했습니다. "
                              "다음 실행 때 지웁니다.");
    case Event::RemovalOwedNoAnswer:
        return QStringLiteral("키링이 응답하지 않아 키링의 로그인 정보를 아직 지우지 "
                              "못했습니다. 키링이 응답하면, 늦어도 다음 실행 때 지웁니다.");
    case Event::StoredLate:
        return QStringLiteral(
            "키링이 응답하여 메모리에 보관하던 로그인 정보를 키링에 저장했습니다.");
    case Event::RemovedLate:
        return QStringLiteral("키링이 응답하여 키링의 로그인 정보를 지웠습니다.");
    case Event::RemovedFromEarlierRun:
        return QStringLiteral("지난 실행에서 지우지 못한 로그인 정보를 키링에서 지웠습니다.");
    }
    // Reached only by a value outside the cases above, which yields a null QString rather than a
    // sentence.
    return {};
}

} // namespace ostrel
