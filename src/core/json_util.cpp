/*
 * Turns JSON text into values and reads integers, text and members out of them. Parsing first
 * scans the raw bytes for excessive nesting, and only then runs the nlohmann parser; both kinds of
 * refusal leave as FormatError, which the optional-returning overloads turn into an empty result.
 * QString input is converted to UTF-8 and takes the same path.
 */
#include "json_util.h"

#include "errors.h"

namespace ostrel {

namespace {
constexpr int kMaxDepth = 512;

struct DepthExceeded {};

// True when a list or object nested below kMaxDepth others holds a value: one pass over the
// text that skips strings. The parser then runs without a per-value callback, whose handling
// of each closed object rescans the enclosing list and so grows with the square of its size.
bool nestedTooDeeply(const char* begin, const char* end) {
    int depth = 0;
    for (const char* p = begin; p < end; ++p) {
        const char c = *p;
        if (c == '"') {
            // Stops on the closing quote, which the outer loop then steps over, so it is not taken
            // for the start of another string.
            for (++p; p < end && *p != '"'; ++p) {
                // Skips the escaped character, so the inner quote in "a\"[" does not end the
                // string and expose its bracket.
                if (*p == '\\')
                    ++p;
            }
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxDepth) {
                const char* next = p + 1;
                while (next < end &&
                       (*next == ' ' || *next == '\t' || *next == '\n' || *next == '\r'))
                    ++next;
                // An empty container at level 513 is still accepted; one holding anything is
                // refused.
                if (next < end && *next != ']' && *next != '}')
                    return true;
            }
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

Json parseImpl(const char* begin, const char* end) {
    if (nestedTooDeeply(begin, end))
        throw DepthExceeded{};
    return Json::parse(begin, end, nullptr, true);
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

void checkJsonNesting(const QByteArray& utf8) {
    if (nestedTooDeeply(utf8.constData(), utf8.constData() + utf8.size()))
        throw FormatError(QStringLiteral("JSON nested too deeply"));
}

Json parseJsonOrThrow(const QString& text) {
    return parseJsonOrThrow(text.toUtf8());
}

// Only FormatError becomes an empty result; other exceptions, such as a failed allocation, pass
// through.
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
        // Checks before multiplying. With value at -922337203685477580, digit 8 gives a bound of
        // the same number and lands exactly on the minimum, while digit 9 gives a bound ending in
        // 579 and is refused.
        if (value < (std::numeric_limits<qint64>::min() + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        // The text 9223372036854775808 gets this far without a sign, but the minimum has no
        // positive counterpart.
        if (value == std::numeric_limits<qint64>::min())
            return std::nullopt;
        value = -value;
    }
    return value;
}

QString jsonTextForm(const Json& value) {
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    // Invalid UTF-8 inside strings is replaced rather than making dump() throw.
    return QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

std::optional<qint64> jsonInt(const Json& value) {
    // Unsigned values above the qint64 maximum are refused here, since converting them would wrap
    // to a negative number.
    if (value.is_number_integer())
        return value.is_number_unsigned() &&
                       value.get<quint64>() > quint64(std::numeric_limits<qint64>::max())
                   ? std::nullopt
                   : std::optional<qint64>(value.get<qint64>());
    if (value.is_null())
        return std::nullopt;
    // The string "12" gives 12, but 57.0 becomes "57.0" and is refused for its point.
    return parseDecimalInt(jsonTextForm(value));
}

// The pointer refers into object, so it must not outlive it or a change to its members. A member
// whose value is null still gives a non-null pointer.
const Json* jsonMember(const Json& object, const char* key) {
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

} // namespace ostrel
