#pragma once

#include "errors.h"
#include "json_util.h"
#include "models/remote_file_entry.h"
#include "sync/server_listing.h"

#include <QByteArray>
#include <QString>

#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ostrel {

// A member value of a listing element, as the client reads it: what jsonInt() and
// jsonTextForm() would give for the parsed value, without keeping the value itself.
class ListedValue {
public:
    bool present() const { return m_kind != Kind::Absent; }
    bool isNull() const { return m_kind == Kind::Null; }
    // As jsonTextForm(): a string unchanged, a number in its shortest form, compact JSON for
    // lists and objects.
    QString textForm() const;
    // As jsonInt(): a JSON integer that fits, or a text form that is a decimal integer.
    std::optional<qint64> toInt() const;

    void setNull() { set(Kind::Null, 0, QString()); }
    void setInteger(qint64 value) { set(Kind::Integer, value, QString()); }
    void setText(QString text) { set(Kind::Text, 0, std::move(text)); }
    void setJson(const Json& value);

private:
    enum class Kind : quint8 { Absent, Null, Integer, Text };
    void set(Kind kind, qint64 integer, QString text) {
        m_kind = kind;
        m_integer = integer;
        m_text = std::move(text);
    }

    Kind m_kind = Kind::Absent;
    qint64 m_integer = 0;
    QString m_text;
};

// One element of a server file listing, with the members the client reads. The others are
// parsed (the body must be valid JSON) but not kept.
struct ListingElement {
    bool isObject = false;
    ListedValue id;
    ListedValue relativePath;
    ListedValue uploaderMemberId;
    ListedValue sizeBytes;
};

// The relative path an element describes: its non-blank "relative_path" as text, untrimmed.
std::optional<QString> listedPath(const ListingElement& element);
// The id and relative path of a parsed listing element the sync commands act on: an object
// with an integer "id" and a "relative_path" that is not blank; nullopt for anything else.
std::optional<std::pair<qint64, QString>> usableListedFile(const Json& element);
// The record of an element, as RemoteFileEntry::fromJson() builds it from the same object;
// throws FormatError with its texts.
RemoteFileEntry remoteFileEntry(const ListingElement& element);

namespace listing_detail {

// nlohmann's SAX events of a listing, turned into one ListingElement per element of the
// top-level list, handed to `each` in order. Keeps only what the elements need; a member value
// that is a list or an object is built as JSON for its text form only.
class ElementReader {
public:
    explicit ElementReader(std::function<void(const ListingElement&)> each)
        : m_each(std::move(each)) {}

    bool null();
    bool boolean(bool value);
    bool number_integer(Json::number_integer_t value);
    bool number_unsigned(Json::number_unsigned_t value);
    bool number_float(Json::number_float_t value, const std::string& text);
    bool string(std::string& value);
    bool binary(Json::binary_t& value);
    bool start_object(std::size_t size);
    bool key(std::string& name);
    bool end_object();
    bool start_array(std::size_t size);
    bool end_array();
    template <typename Exception>
    bool parse_error(std::size_t, const std::string&, const Exception& failure) {
        throw FormatError(QString::fromUtf8(failure.what()));
    }

    // After the whole body parsed: throws what the body or an element's conversion failed
    // with (the body's shape first).
    void finish() const;

private:
    void scalar(const Json& value);
    void open(Json value);
    void close();
    void deliver();

    std::function<void(const ListingElement&)> m_each;
    int m_depth = 0;               // lists and objects open around the next event
    bool m_notList = false;        // the top-level value is not a list
    ListingElement m_element;      // the element being read (depth 2 and deeper)
    ListedValue* m_slot = nullptr; // where the current member's value goes; null: skipped
    Json m_nested;                 // a member value that is a list or an object, being built
    std::vector<Json*> m_open;     // its open containers, innermost last
    std::string m_nestedKey;       // the key of the next value inside m_nested
    std::exception_ptr m_failure;  // the first failure of `each`; no element is handed on after it
};

} // namespace listing_detail

// Reads a listing body element by element, without building a document: `each` is called for
// every element of the top-level list, in order. Failures as convertServerListing() reports
// them, in the same order of precedence: FormatError with the parser's text for a body that is
// not JSON or nests too deeply, then StateError for JSON that is not a list, then the first
// FormatError or StateError that `each` threw (no element reaches `each` after it).
void readListingElements(const QByteArray& body,
                         const std::function<void(const ListingElement&)>& each);

} // namespace ostrel
