#include "sync/server_listing.h"

namespace ostrel {

QString malformedListingMessage() {
    return QStringLiteral("서버 파일 목록 형식이 올바르지 않습니다.");
}

QCoro::Task<Json> serverListingArray(HttpResponse response) {
    return convertServerListing(std::move(response), [](Json& list) { return std::move(list); });
}

} // namespace ostrel
