#pragma once

#include "errors.h"
#include "json_util.h"
#include "off_thread.h"
#include "platform/content_encoding.h"
#include "platform/http_transport.h"
#include "request_helpers.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <utility>

namespace ostrel {

// The failure text for a listing of the wrong shape.
QString malformedListingMessage();

// A server file listing (GET /sync/files) read on one of the state's worker threads with
// `convert(const QByteArray& body)`: a listing of a large folder is megabytes of JSON, and
// neither inflating nor reading it nor turning 100,000 elements into entries may hold up the
// window.
// `convert` must touch nothing but the body; a FormatError or StateError it throws is thrown
// here. Throws StateError with apiErrorMessage() for a status outside 200 to 299.
template <typename Convert>
auto convertServerListingBody(DesktopHomeState& state, HttpResponse response, Convert convert)
    -> QCoro::Task<std::invoke_result_t<Convert, const QByteArray&>> {
    using Result = std::invoke_result_t<Convert, const QByteArray&>;
    if (!response.ok()) {
        // An error's body is short: decoded here for its message (an undecodable one gives
        // the message of an answer without a body).
        try {
            response.body = decodeContent(response.body, response.contentEncoding);
        } catch (const FormatError&) {
            response.body.clear();
        }
        throw StateError(apiErrorMessage(response));
    }
    // The body as it arrived goes as soon as it is decoded, before the text is read.
    auto work = [body = std::make_shared<QByteArray>(std::move(response.body)),
                 coding = std::move(response.contentEncoding), convert = std::move(convert)] {
        QByteArray text = decodeContent(std::exchange(*body, QByteArray()), coding);
        return convert(std::as_const(text));
    };
    QCoro::Task<Result> reading = state.offThread(std::move(work));
    co_return co_await reading;
}

// The same with `convert(Json& list)` on the parsed list, which `convert` may take apart.
// Throws as above, FormatError for a body that is not JSON, and StateError when the body is
// not a list.
template <typename Convert>
auto convertServerListing(DesktopHomeState& state, HttpResponse response, Convert convert)
    -> QCoro::Task<std::invoke_result_t<Convert, Json&>> {
    return convertServerListingBody(state, std::move(response),
                                    [convert = std::move(convert)](const QByteArray& body) {
                                        Json list = parseJsonOrThrow(body);
                                        if (!list.is_array())
                                            throw StateError(malformedListingMessage());
                                        return convert(list);
                                    });
}

} // namespace ostrel
