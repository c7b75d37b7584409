/*
 * Parses JSON under a nesting limit and reads loosely typed values from the result. Each parse
 * ends in parseImpl; the throwing overloads turn its failures into FormatError, and the optional
 * ones turn that into nullopt. Integers may arrive as numbers or as decimal text.
 */
#include "json_util.h"

#include "errors.h"

namespace ostrel {

namespace {
constexpr int kMaxDepth = 512;

struct DepthExceeded {};

Json parseImpl(const char* begin, const char* end) {
    // Throwing ends the parse at once; returning false would only discard the value and go on
    // through the deeper levels.
    Json::parser_callback_t guard = [](int depth, Json::parse_event_t, Json&) {
        if (depth > kMaxDepth)
            throw DepthExceeded{};
        return true;
    };
    return Json::parse(begin, end, guard, true);
}
} // namespace

Json parseJsonOrThrow(const QByteArray& utf8) {
    try {
        return parseImpl(utf8.constData(), utf8.constData() + utf8.size());
    } catch (const DepthExceeded&) {
        throw FormatError(QStringLiteral("JSON nested too deeply"));
    } catch (const nlohmann::json::exception& e) {
        throw FormatError(QString::fromUtf8(e.what()));
    }
}

Json parseJsonOrThrow(const QString& text) {
    return parseJsonOrThrow(text.toUtf8());
}

std::optional<Json> parseJson(const QByteArray& utf8) {
    try {
        return parseJsonOrThrow(utf8);
    } catch (const FormatError&) {
        return std::nullopt;
    }
}

std::optional<Json> parseJson(const QString& text) {
    return parseJson(text.toUtf8());
}

std::optional<qint64> parseDecimalInt(QStringView text) {
    if (text.isEmpty())
        return std::nullopt;
    qsizetype i = 0;
    bool negative = false;
    if (text[0] == u'+' || text[0] == u'-') {
        negative = text[0] == u'-';
        i = 1;
    }
    if (i == text.size())
        return std::nullopt;
    // Accumulate as a negative number so that the minimum value also fits.
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c.unicode() - u'0';
        // Division truncates toward zero, so this refuses exactly the steps that would pass the
        // minimum: after -922337203685477580 a digit 8 still fits, a digit 9 does not.
        if (value < (std::numeric_limits<qint64>::min() + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        // The minimum has no positive counterpart, so 9223372036854775808 is accepted only with a
        // minus sign.
        if (value == std::numeric_limits<qint64>::min())
            return std::nullopt;
        value = -value;
    }
    return value;
}

QString jsonTextForm(const Json& value) {
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    return QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

std::optional<qint64> jsonInt(const Json& value) {
    if (value.is_number_integer())
        return value.is_number_unsigned() &&
                       value.get<quint64>() > quint64(std::numeric_limits<qint64>::max())
                   ? std::nullopt
                   : std::optional<qint64>(value.get<qint64>());
    if (value.is_null())
        return std::nullopt;
    // Strings and floating-point numbers are judged by their text: "12" gives 12, while 12.5 and
    // 12.0 both fail at the point.
    return parseDecimalInt(jsonTextForm(value));
}

// The result points into object and is valid only while that member exists.
const Json* jsonMember(const Json& object, const char* key) {
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

} // namespace ostrel
