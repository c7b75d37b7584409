/*
 * Holds failures armed ahead of time and hands them out to matching requests. parseFault turns a
 * JSON body into a checked Fault, FaultTable::arm gives it an id and queues it, and take later
 * picks the first one whose method, path and query fit, using up one of its uses. One mutex guards
 * the list, the id counter and the stop flag. stop cuts short the delays spent in wait, both
 * running and later ones.
 */
#include "faults.h"

#include "api.h"

#include <algorithm>
#include <chrono>

namespace ostrel::devserver {
namespace {

// Every Kind needs a row here, as faultToJson relies on finding one. parseFault reads the same
// rows the other way, from name to Kind.
const std::pair<const char*, Fault::Kind> kindNames[] = {
    {"status", Fault::Kind::Status},    {"delay", Fault::Kind::Delay},
    {"non_json", Fault::Kind::NonJson}, {"cut_off", Fault::Kind::CutOff},
    {"drop", Fault::Kind::Drop},        {"trickle", Fault::Kind::Trickle},
};

std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// A missing key and an explicit null both give the fallback; a value that T cannot be read from
// becomes a 400 that names the key.
template <typename T> T member(const Json& body, const char* key, T fallback) {
    const auto it = body.find(key);
    if (it == body.end() || it->is_null())
        return fallback;
    try {
        return it->get<T>();
    } catch (const Json::exception&) {
        throw ApiError(400, std::string("fault member ") + key + " has the wrong type");
    }
}

} // namespace

Fault parseFault(const Json& body) {
    if (!body.is_object())
        throw ApiError(400, "a fault is a JSON object");
    Fault fault;
    fault.method = upper(member<std::string>(body, "method", ""));
    fault.path = member<std::string>(body, "path", "");
    if (fault.path.empty() || fault.path.front() != '/')
        throw ApiError(400, "fault path must begin with /");
    const std::string kind = member<std::string>(body, "kind", "status");
    const auto* named = std::find_if(std::begin(kindNames), std::end(kindNames),
                                     [&](const auto& entry) { return kind == entry.first; });
    if (named == std::end(kindNames))
        throw ApiError(400, "fault kind must be status, delay, non_json, cut_off, drop or trickle");
    fault.kind = named->second;

    const bool nonJson = fault.kind == Fault::Kind::NonJson;
    const bool cutOff = fault.kind == Fault::Kind::CutOff;
    fault.status = member<int>(body, "status", fault.kind == Fault::Kind::Status ? 500 : 200);
    if (fault.status < 100 || fault.status > 599)
        throw ApiError(400, "fault status must be from 100 to 599");
    const char* defaultBody = nonJson  ? "<html><body>Service temporarily unavailable</body></html>"
                              : cutOff ? "{\"detail\": \"this answer is cut o"
                                       : "{\"detail\": \"Injected failure\"}";
    fault.body = member<std::string>(body, "body", defaultBody);
    fault.contentType =
        member<std::string>(body, "content_type", nonJson ? "text/html" : "application/json");
    fault.location = member<std::string>(body, "location", "");
    fault.delayMs = member<int>(body, "delay_ms", 0);
    fault.times = member<int>(body, "times", 1);
    fault.matchQuery = member<std::string>(body, "match_query", "");
    if (fault.delayMs < 0 || fault.delayMs > 600000)
        throw ApiError(400, "fault delay_ms must be from 0 to 600000");
    if (fault.times < 0)
        throw ApiError(400, "fault times must be 0 (until cleared) or more");
    return fault;
}

Json faultToJson(const Fault& fault) {
    const auto* named = std::find_if(std::begin(kindNames), std::end(kindNames),
                                     [&](const auto& entry) { return fault.kind == entry.second; });
    return Json{{"id", fault.id},         {"method", fault.method},
                {"path", fault.path},     {"kind", named->first},
                {"status", fault.status}, {"delay_ms", fault.delayMs},
                {"times", fault.times},   {"match_query", fault.matchQuery}};
}

bool pathMatches(const std::string& pattern, const std::string& path) {
    std::size_t p = 0;
    std::size_t s = 0;
    while (p < pattern.size()) {
        if (pattern[p] == '*') {
            // One path segment: at least one character, no "/".
            const std::size_t end = path.find('/', s);
            const std::size_t segmentEnd = end == std::string::npos ? path.size() : end;
            if (segmentEnd == s)
                return false;
            s = segmentEnd;
            ++p;
            continue;
        }
        if (s >= path.size() || pattern[p] != path[s])
            return false;
        ++p;
        ++s;
    }
    return s == path.size();
}

std::int64_t FaultTable::arm(Fault fault) {
    std::lock_guard lock(m_mutex);
    fault.id = m_nextId++;
    m_faults.push_back(fault);
    return fault.id;
}

std::size_t FaultTable::clear() {
    std::lock_guard lock(m_mutex);
    const std::size_t count = m_faults.size();
    m_faults.clear();
    return count;
}

std::vector<Fault> FaultTable::list() {
    std::lock_guard lock(m_mutex);
    return m_faults;
}

std::optional<Fault> FaultTable::take(const std::string& method, const std::string& path,
                                      const std::vector<std::string>& queries) {
    std::lock_guard lock(m_mutex);
    for (auto it = m_faults.begin(); it != m_faults.end(); ++it) {
        // Empty and * match any method; otherwise the comparison is exact, so it depends on
        // parseFault storing upper case.
        if (!it->method.empty() && it->method != "*" && it->method != method)
            continue;
        if (!pathMatches(it->path, path))
            continue;
        if (!it->matchQuery.empty() &&
            std::none_of(queries.begin(), queries.end(), [&](const std::string& query) {
                return query.find(it->matchQuery) != std::string::npos;
            }))
            continue;
        // Copied first, since erase invalidates the iterator. With times 2 the first take leaves 1
        // and the second reaches 0 and removes the fault; times 0 skips the decrement and stays
        // until clear.
        Fault taken = *it;
        if (it->times > 0 && --it->times == 0)
            m_faults.erase(it);
        return taken;
    }
    return std::nullopt;
}

void FaultTable::wait(int ms) {
    std::unique_lock lock(m_mutex);
    // The lock is released while sleeping, so other requests can still use the table. The
    // predicate keeps a spurious wake-up from ending the delay early and makes a call after stop
    // return at once.
    m_stopped.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_stopping; });
}

void FaultTable::stop() {
    {
        // The flag changes under the mutex so that a thread about to sleep in wait cannot miss
        // both the flag and the notification.
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_stopped.notify_all();
}

} // namespace ostrel::devserver
