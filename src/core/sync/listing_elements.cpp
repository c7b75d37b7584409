/*
 * Reads a server listing body one element at a time, without building a JSON tree of the whole
 * body. readListingElements feeds the body to ElementReader, whose handlers share a depth count
 * and one reused element: key() aims m_slot at a member, the value that follows fills it and
 * clears the aim, and the end of the element hands it to the callback. A failure thrown by the
 * callback is held until the parse has ended, and finish() then throws it. The free functions turn
 * an element, or an already parsed object, into a path or an entry.
 */
#include "sync/listing_elements.h"

#include <limits>

namespace ostrel {

// A null gives the same text as a string "null", so a caller that must tell them apart asks
// isNull() first, as listedPath does.
QString ListedValue::textForm() const {
    switch (m_kind) {
    case Kind::Integer:
        return QString::number(m_integer);
    case Kind::Null:
        return QStringLiteral("null");
    case Kind::Text:
    case Kind::Absent:
        break;
    }
    return m_text;
}

std::optional<qint64> ListedValue::toInt() const {
    switch (m_kind) {
    case Kind::Integer:
        return m_integer;
    case Kind::Text:
        return parseDecimalInt(m_text);
    case Kind::Null:
    case Kind::Absent:
        break;
    }
    return std::nullopt;
}

// The library counts unsigned numbers as integers too, hence the exclusion in the second test. An
// unsigned value above the qint64 maximum, such as 9223372036854775808, is kept as text instead of
// wrapping to a negative number.
void ListedValue::setJson(const Json& value) {
    if (value.is_null())
        setNull();
    else if (value.is_number_integer() && !value.is_number_unsigned())
        setInteger(value.get<qint64>());
    else if (value.is_number_unsigned() &&
             value.get<quint64>() <= quint64(std::numeric_limits<qint64>::max()))
        setInteger(qint64(value.get<quint64>()));
    else
        setText(jsonTextForm(value));
}

std::optional<QString> listedPath(const ListingElement& element) {
    if (!element.isObject || !element.relativePath.present() || element.relativePath.isNull())
        return std::nullopt;
    // Trimming only decides whether the path is blank: " a.txt" is returned with its space, and a
    // path sent as the number 7 becomes "7".
    QString text = element.relativePath.textForm();
    if (text.trimmed().isEmpty())
        return std::nullopt;
    return text;
}

// Stricter than listedPath: the id must be readable as well, not just the path.
std::optional<std::pair<qint64, QString>> usableListedFile(const Json& element) {
    if (!element.is_object())
        return std::nullopt;
    const Json* id = jsonMember(element, "id");
    const Json* path = jsonMember(element, "relative_path");
    if (!id || !path)
        return std::nullopt;
    const std::optional<qint64> fileId = jsonInt(*id);
    QString relative = jsonTextForm(*path);
    if (!fileId || relative.trimmed().isEmpty())
        return std::nullopt;
    return std::pair{*fileId, std::move(relative)};
}

// An unreadable id or uploader throws FormatError, but an absent or null path only leaves
// relativePath unset, so a caller that needs one checks listedPath first.
RemoteFileEntry remoteFileEntry(const ListingElement& element) {
    const std::optional<qint64> id = element.id.toInt();
    if (!id)
        throw FormatError(QStringLiteral("Server file without a readable id"));
    const std::optional<qint64> uploader = element.uploaderMemberId.toInt();
    if (!uploader)
        throw FormatError(QStringLiteral("Server file without a readable uploader_member_id"));
    RemoteFileEntry entry;
    entry.id = *id;
    if (element.relativePath.present() && !element.relativePath.isNull())
        entry.relativePath = element.relativePath.textForm();
    entry.uploaderMemberId = *uploader;
    return entry;
}

namespace listing_detail {

// Depths: 0 outside everything, 1 inside the top-level list, 2 inside an element, 3 and more
// inside a member value of an element.

void ElementReader::scalar(const Json& value) {
    if (m_depth == 0) {
        m_notList = true;
        return;
    }
    // Inside a member value being built: the scalar goes into the innermost open container.
    if (!m_open.empty()) {
        Json& container = *m_open.back();
        if (container.is_object())
            container[m_nestedKey] = value;
        else
            container.push_back(value);
        return;
    }
    if (m_depth == 1) {
        m_element = ListingElement(); // an element that is not an object
        deliver();
    } else if (m_depth == 2 && m_slot) {
        m_slot->setJson(value);
        m_slot = nullptr;
    }
}

bool ElementReader::null() {
    scalar(Json());
    return true;
}

bool ElementReader::boolean(bool value) {
    scalar(Json(value));
    return true;
}

bool ElementReader::number_integer(Json::number_integer_t value) {
    // A direct member of an element goes straight into its slot, with no JSON value made; with no
    // slot, the number is dropped.
    if (m_depth == 2 && m_open.empty()) {
        if (m_slot)
            m_slot->setInteger(value);
        m_slot = nullptr;
        return true;
    }
    scalar(Json(value));
    return true;
}

bool ElementReader::number_unsigned(Json::number_unsigned_t value) {
    // Ids and sizes: non-negative integers reach the parser's handler here.
    if (m_depth == 2 && m_open.empty()) {
        if (m_slot && value <= quint64(std::numeric_limits<qint64>::max()))
            m_slot->setInteger(qint64(value));
        else if (m_slot)
            m_slot->setText(QString::number(value));
        m_slot = nullptr;
        return true;
    }
    scalar(Json(value));
    return true;
}

bool ElementReader::number_float(Json::number_float_t value, const std::string&) {
    scalar(Json(value));
    return true;
}

bool ElementReader::string(std::string& value) {
    // The common case first: a text member of an element, read without a JSON value.
    if (m_depth == 2 && m_open.empty()) {
        if (m_slot)
            m_slot->setText(QString::fromUtf8(value.data(), qsizetype(value.size())));
        m_slot = nullptr;
        return true;
    }
    // What remains is a string inside a skipped value, which is dropped.
    if (m_depth <= 1 || !m_open.empty())
        scalar(Json(std::move(value)));
    return true;
}

bool ElementReader::binary(Json::binary_t&) {
    return true; // JSON text has no binary values
}

void ElementReader::open(Json value) {
    if (!m_open.empty()) {
        Json& container = *m_open.back();
        Json* child = nullptr;
        if (container.is_object()) {
            child = &container[m_nestedKey];
            *child = std::move(value);
        } else {
            // Growing an array may move its items, yet the pointers in m_open hold: only the
            // innermost container grows, and its earlier children are closed by then.
            container.push_back(std::move(value));
            child = &container.back();
        }
        m_open.push_back(child);
    } else if (m_depth == 2 && m_slot) {
        m_nested = std::move(value);
        m_open.push_back(&m_nested);
    }
    // Counted for skipped values too, so that every close() finds its match.
    ++m_depth;
}

void ElementReader::close() {
    // Lowered first, so the tests below see the depth around the closed value. For "id": [1, 2]
    // the depth goes 2, 3, 2, and the emptied m_open hands the whole list to the slot.
    --m_depth;
    if (!m_open.empty()) {
        m_open.pop_back();
        if (m_open.empty()) {
            m_slot->setJson(m_nested);
            m_slot = nullptr;
            m_nested = Json();
        }
        return;
    }
    if (m_depth == 1)
        deliver(); // the element just closed
    else if (m_depth == 2)
        m_slot = nullptr; // a skipped list or object value
}

bool ElementReader::start_object(std::size_t) {
    if (m_depth == 0)
        m_notList = true;
    if (m_depth == 1) {
        m_element = ListingElement();
        m_element.isObject = true;
        m_slot = nullptr;
    }
    open(Json::object());
    return true;
}

bool ElementReader::key(std::string& name) {
    if (!m_open.empty()) {
        m_nestedKey = name;
        return true;
    }
    // An "id" deeper in a skipped value must not take the slot of the element's own id.
    if (m_depth != 2)
        return true;
    // A later member of the same name replaces an earlier one, as in a parsed object.
    if (name == "id")
        m_slot = &m_element.id;
    else if (name == "relative_path")
        m_slot = &m_element.relativePath;
    else if (name == "uploader_member_id")
        m_slot = &m_element.uploaderMemberId;
    else if (name == "size_bytes")
        m_slot = &m_element.sizeBytes;
    else
        m_slot = nullptr;
    return true;
}

bool ElementReader::end_object() {
    close();
    return true;
}

bool ElementReader::start_array(std::size_t) {
    if (m_depth == 1) {
        m_element = ListingElement(); // an element that is not an object
        m_slot = nullptr;
    }
    open(Json::array());
    return true;
}

bool ElementReader::end_array() {
    close();
    return true;
}

// Only the first failure is kept, and no element is passed on after it.
void ElementReader::deliver() {
    if (m_notList || m_failure)
        return;
    try {
        m_each(m_element);
    } catch (const FormatError&) {
        m_failure = std::current_exception();
    } catch (const StateError&) {
        m_failure = std::current_exception();
    }
}

void ElementReader::finish() const {
    if (m_notList)
        throw StateError(malformedListingMessage());
    if (m_failure)
        std::rethrow_exception(m_failure);
}

} // namespace listing_detail

void readListingElements(const QByteArray& body,
                         const std::function<void(const ListingElement&)>& each) {
    // Outside the try, so an exception from here reaches the caller unconverted.
    checkJsonNesting(body);
    listing_detail::ElementReader reader(each);
    try {
        Json::sax_parse(body.constData(), body.constData() + body.size(), &reader);
    } catch (const nlohmann::json::exception& failure) {
        throw FormatError(QString::fromUtf8(failure.what()));
    }
    // By now the callback may have taken elements that precede a failing one, so a caller discards
    // what it gathered when this throws.
    reader.finish();
}

} // namespace ostrel
