/*
 * Supplies the Korean message thrown when a parsed listing is no list.
 */
#include "sync/server_listing.h"

namespace ostrel {

QString malformedListingMessage() {
    return QStringLiteral("서버 파일 목록 형식이 올바르지 않습니다.");
}

} // namespace ostrel
