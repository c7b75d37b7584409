// The message of a refused request, from the status, the content type and the body as the
// server sent them ("status\ncontent type\nbody"): it is never a failure itself, a body that is
// not a JSON object gives "API <status> 오류가 발생했습니다.", and a "detail" text wins over
// everything else.
#include "errors.h"
#include "fuzz_input.h"
#include "json_util.h"
#include "request_helpers.h"

using namespace ostrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QList<QByteArray> field = fuzz::fields(data, size, 3);
    HttpResponse response;
    bool isNumber = false;
    response.status = field[0].toInt(&isNumber);
    if (!isNumber)
        response.status = 400;
    response.contentType = field[1];
    response.body = field[2];

    const QString message = apiErrorMessage(response);
    const QString fallback =
        QStringLiteral("API %1 오류가 발생했습니다.").arg(QString::number(response.status));
    const std::optional<Json> value = parseJson(response.bodyText().trimmed());
    if (!value || !value->is_object()) {
        fuzz::require(message == fallback, "a body that is not a JSON object gives the fallback",
                      message);
    } else if (const Json* detail = jsonMember(*value, "detail"); detail && detail->is_string()) {
        const QString text = QString::fromStdString(detail->get<std::string>()).trimmed();
        if (!text.isEmpty())
            fuzz::require(message == text, "a detail text is the message", message);
    }

    try {
        successJsonBody(response);
        fuzz::require(response.ok(), "only a success has a body to read");
    } catch (const StateError& refused) {
        fuzz::require(!response.ok() && refused.message() == message,
                      "a refused request fails with its message", refused.message());
    } catch (const FormatError&) {
        fuzz::require(response.ok(), "only a success's body is read as JSON");
    }
    return 0;
}
