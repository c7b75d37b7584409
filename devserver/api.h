#pragma once

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

namespace ostrel::devserver {

using Json = nlohmann::ordered_json;

class FaultTable;
class Store;

// A refusal that becomes the answer {"detail": message} with `status`.
class ApiError : public std::runtime_error {
public:
    ApiError(int status, const std::string& detail)
        : std::runtime_error(detail), m_status(status) {}
    int status() const { return m_status; }

private:
    int m_status;
};

// One request as a handler sees it.
class Call {
public:
    Call(const httplib::Request& request, httplib::Response& response,
         const httplib::ContentReader* reader)
        : request(request), response(response), m_reader(reader) {}

    const httplib::Request& request;
    httplib::Response& response;
    std::vector<std::string> pathArgs; // the route's captured groups
    std::int64_t memberId = 0;         // the bearer token's member, on member routes

    // Captured group `index` as an id; 404 when it does not read.
    std::int64_t pathId(std::size_t index) const;
    std::optional<std::string> query(const std::string& name) const;
    // A query parameter as an id: none when absent, 400 when present but not an integer.
    std::optional<std::int64_t> queryId(const std::string& name) const;
    // The query parameter as an id; 400 when absent.
    std::int64_t requiredQueryId(const std::string& name) const;
    // 403 unless each named query parameter that is present names the token's member.
    void requireSelf(std::initializer_list<const char*> names) const;

    bool hasBody() const;
    std::optional<std::uint64_t> declaredLength() const;
    // The whole body as JSON (at most 1 MiB); 400 when it is not JSON, 413 when too large.
    Json jsonBody();
    // Hands the body to `sink` piece by piece; false when the client stopped sending or the
    // sink returned false.
    bool receiveBody(const std::function<bool(const char*, std::size_t)>& sink);
    // Reads and drops what is left of the body, so the connection can serve the next request;
    // bodies too large for that get "Connection: close" instead.
    void discardBody();

    void sendJson(int status, const Json& body);

    // Set by a trickle fault: the answer's body goes out slowly, this long between pieces.
    std::optional<int> tricklePauseMs;

private:
    const httplib::ContentReader* m_reader;
    bool m_bodyRead = false;
};

enum class Access {
    ApiKey, // the API key is enough
    Member, // the API key and a bearer token
};

// Routes every request through one place: API key, armed faults, route lookup, bearer token,
// handler, and errors as {"detail": ...}.
class Router {
public:
    using Handler = std::function<void(Call&)>;

    Router(std::string apiKey, Store& store, FaultTable& faults)
        : m_apiKey(std::move(apiKey)), m_store(store), m_faults(faults) {}

    // `pattern` is a regular expression over the whole path; its groups become Call::pathArgs.
    void add(const std::string& method, const std::string& pattern, Access access, Handler handler);
    void install(httplib::Server& server);

private:
    struct Route {
        std::string method;
        std::regex pattern;
        Access access;
        Handler handler;
    };

    void dispatch(Call& call);
    void route(Call& call);
    bool applyFault(Call& call);
    void trickle(Call& call);
    std::int64_t authenticate(const Call& call);

    std::string m_apiKey;
    Store& m_store;
    FaultTable& m_faults;
    std::vector<Route> m_routes;
};

// The JSON text of a value; invalid UTF-8 is replaced rather than failing the answer.
std::string jsonText(const Json& value);

} // namespace ostrel::devserver
