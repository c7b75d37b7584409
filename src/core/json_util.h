#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <nlohmann/json.hpp>

#include <optional>

namespace ostrel {

using Json = nlohmann::ordered_json;

// Parses JSON text; none when it is not JSON or nests deeper than a sane limit, so a hostile
// body can neither crash nor exhaust the stack.
std::optional<Json> parseJson(const QByteArray& utf8);
std::optional<Json> parseJson(const QString& text);
// The same, throwing FormatError with the parser's description.
Json parseJsonOrThrow(const QByteArray& utf8);
Json parseJsonOrThrow(const QString& text);
// Throws FormatError for text that parseJsonOrThrow() refuses for its nesting, with the same
// description; for readers that parse with nlohmann's SAX interface instead.
void checkJsonNesting(const QByteArray& utf8);

// A decimal integer: optional sign, then digits only; none for anything else or on overflow.
std::optional<qint64> parseDecimalInt(QStringView text);

// The text form of a JSON value: a string unchanged, a number in its shortest decimal form
// (12 -> "12", 57.0 -> "57.0"), true/false, "null", and compact JSON for lists and objects.
QString jsonTextForm(const Json& value);

// The text form of value parsed as a decimal integer (a number or a numeric string).
std::optional<qint64> jsonInt(const Json& value);

// Member lookup that treats a non-object as having no members. Returns nullptr when absent.
const Json* jsonMember(const Json& object, const char* key);

} // namespace ostrel
