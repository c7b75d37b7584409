// Group-list and member-list answers as the client reads them, off the window's thread: any
// body gives groups or members, or fails with a FormatError (any other exception ends the run
// as a finding).
#include "errors.h"
#include "groups/response_readers.h"
#include "json_util.h"
#include "request_helpers.h"

using namespace ostrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    HttpResponse response;
    response.status = 200;
    response.contentType = "application/json";
    response.body = QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
    Json body;
    try {
        body = successJsonBody(response);
    } catch (const FormatError&) {
        return 0;
    }
    try {
        readGroupListing(body);
    } catch (const FormatError&) {
        // An object in the list without a readable id.
    }
    try {
        readMemberList(body);
    } catch (const FormatError&) {
        // An object in the list without a readable member_id.
    }
    return 0;
}
