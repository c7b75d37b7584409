#pragma once

#include "json_util.h"
#include "platform/http_transport.h"

#include <QCoro/QCoroTask>

namespace ostrel {

// The JSON list of a server file listing (GET /sync/files), parsed off the user-interface
// thread. Throws StateError with apiErrorMessage() for a status outside 200 to 299,
// FormatError for a body that is not JSON, and StateError when the body is not a list.
QCoro::Task<Json> serverListingArray(HttpResponse response);

// The failure text for a listing of the wrong shape.
QString malformedListingMessage();

} // namespace ostrel
