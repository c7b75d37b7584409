/*
 * Answers HTTP requests through one catch-all entry per method. For each request a Call wraps the
 * library's request and response, and the router checks the API key, lets an armed fault step in,
 * finds the route by path and method, resolves the bearer token where needed and runs the handler.
 * Handlers refuse by throwing ApiError, which dispatch turns into a JSON answer. The request body
 * can be read just once, so Call tracks whether that has happened, and dispatch drops an unread
 * body before the connection is reused.
 */
#include "api.h"

#include "crypto.h"
#include "faults.h"
#include "store.h"

#include <openssl/ssl.h>
#include <sys/socket.h>

#include <algorithm>
#include <charconv>
#include <iostream>
#include <memory>

namespace ostrel::devserver {
namespace {

constexpr std::size_t jsonBodyLimit = 1 << 20;
constexpr std::uint64_t discardLimit = 16 << 20;

// The whole text has to be one decimal number: "12a" stops before the end, "" has no digits and an
// overflowing value sets ec, so each gives nullopt. A leading minus is accepted.
std::optional<std::int64_t> parseId(const std::string& text) {
    std::int64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end || text.empty())
        return std::nullopt;
    return value;
}

std::string rawQuery(const httplib::Request& request) {
    const std::size_t mark = request.target.find('?');
    return mark == std::string::npos ? std::string() : request.target.substr(mark + 1);
}

} // namespace

std::string jsonText(const Json& value) {
    // Indent -1 gives compact output, and false leaves non-ASCII characters unescaped.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::int64_t Call::pathId(std::size_t index) const {
    const auto id = index < pathArgs.size() ? parseId(pathArgs[index]) : std::nullopt;
    if (!id)
        throw ApiError(404, "Not Found");
    return *id;
}

std::optional<std::string> Call::query(const std::string& name) const {
    if (!request.has_param(name))
        return std::nullopt;
    return request.get_param_value(name);
}

// An empty value counts as present, so "?id=" is refused with 400, while a missing parameter gives
// nullopt.
std::optional<std::int64_t> Call::queryId(const std::string& name) const {
    const auto text = query(name);
    if (!text)
        return std::nullopt;
    const auto id = parseId(*text);
    if (!id)
        throw ApiError(400, name + " must be an integer");
    return id;
}

std::int64_t Call::requiredQueryId(const std::string& name) const {
    const auto id = queryId(name);
    if (!id)
        throw ApiError(400, name + " is required");
    return *id;
}

// Compares with memberId, which route() sets just for Member routes; elsewhere it is still 0. A
// value that isn't an integer fails with 400 from queryId before the comparison.
void Call::requireSelf(std::initializer_list<const char*> names) const {
    for (const char* name : names) {
        const auto id = queryId(name);
        if (id && *id != memberId)
            throw ApiError(403, std::string(name) + " does not match the signed-in member");
    }
}

std::optional<std::uint64_t> Call::declaredLength() const {
    if (!request.has_header("Content-Length"))
        return std::nullopt;
    const std::string text = request.get_header_value("Content-Length");
    std::uint64_t value = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || ptr != text.data() + text.size())
        return std::nullopt;
    return value;
}

// GET requests are built without a reader and so have no body here. A chunked body declares no
// length, so it has to be recognised before the length is looked at.
bool Call::hasBody() const {
    if (!m_reader)
        return false;
    if (request.get_header_value("Transfer-Encoding").find("chunked") != std::string::npos)
        return true;
    const auto length = declaredLength();
    return length && *length > 0;
}

bool Call::receiveBody(const std::function<bool(const char*, std::size_t)>& sink) {
    if (m_bodyRead || !hasBody()) {
        m_bodyRead = true;
        return true;
    }
    // Set before reading, because the stream can't be replayed even if the sink stops halfway.
    // Later calls return true without calling the sink.
    m_bodyRead = true;
    return (*m_reader)([&](const char* data, std::size_t size) { return sink(data, size); });
}

Json Call::jsonBody() {
    // A declared length over the limit is refused before anything is read; the count in the sink
    // below covers chunked bodies, which declare none.
    const auto length = declaredLength();
    if (length && *length > jsonBodyLimit)
        throw ApiError(413, "The request body is larger than 1 MiB");
    std::string text;
    bool tooLarge = false;
    const bool complete = receiveBody([&](const char* data, std::size_t size) {
        if (text.size() + size > jsonBodyLimit) {
            tooLarge = true;
            return false;
        }
        text.append(data, size);
        return true;
    });
    // The reader returns false both when the sink stops it and when the client breaks off, so the
    // flag is tested first to tell 413 from 400.
    if (tooLarge)
        throw ApiError(413, "The request body is larger than 1 MiB");
    if (!complete)
        throw ApiError(400, "The request body is incomplete");
    Json body = Json::parse(text, nullptr, false);
    if (body.is_discarded())
        throw ApiError(400, "The request body is not JSON");
    return body;
}

void Call::discardBody() {
    if (m_bodyRead || !hasBody())
        return;
    const auto length = declaredLength();
    // Up to 16 MiB is read and dropped. With no declared length, as in a chunked body, the cost is
    // unknown, so the connection is closed instead.
    if (!length || *length > discardLimit) {
        m_bodyRead = true;
        response.set_header("Connection", "close");
        return;
    }
    receiveBody([](const char*, std::size_t) { return true; });
}

void Call::sendJson(int status, const Json& body) {
    response.status = status;
    response.set_content(jsonText(body), "application/json");
}

void Router::add(const std::string& method, const std::string& pattern, Access access,
                 Handler handler) {
    // The pattern is compiled here, so a malformed one throws at registration. Routes are tried in
    // the order they were added, and the list has no lock: add them before the server starts.
    m_routes.push_back(Route{method, std::regex(pattern), access, std::move(handler)});
}

// The lambdas keep `this`, so the router must outlive the server's use of them.
void Router::install(httplib::Server& server) {
    auto plain = [this](const httplib::Request& request, httplib::Response& response) {
        Call call(request, response, nullptr);
        dispatch(call);
    };
    auto withBody = [this](const httplib::Request& request, httplib::Response& response,
                           const httplib::ContentReader& reader) {
        Call call(request, response, &reader);
        dispatch(call);
    };
    server.Get(".*", plain);
    server.Post(".*", withBody);
    server.Put(".*", withBody);
    server.Delete(".*", withBody);
    server.Patch(".*", withBody);
}

void Router::dispatch(Call& call) {
    try {
        // ApiError is caught first because it is also a std::exception, which would otherwise turn
        // each refusal into a logged 500.
        route(call);
    } catch (const ApiError& error) {
        call.sendJson(error.status(), Json{{"detail", error.what()}});
    } catch (const std::exception& error) {
        std::cerr << "devserver: " << call.request.method << ' ' << call.request.path
                  << " failed: " << error.what() << std::endl;
        call.sendJson(500, Json{{"detail", "Internal server error"}});
    }
    call.discardBody();
    // Comes last, since it wraps whatever answer the handler or the catch blocks have set.
    if (call.tricklePauseMs)
        trickle(call);
}

void Router::route(Call& call) {
    const httplib::Request& request = call.request;
    const std::string key = request.get_header_value("X-API-Key");
    if (key.empty() || !constantTimeEquals(key, m_apiKey))
        throw ApiError(401, "A valid X-API-Key header is required");

    // Faults are taken after the key check, so a request without a valid key doesn't use one up.
    // The path that is excepted stays reachable whatever faults are armed.
    if (request.path != "/__faults" && applyFault(call))
        return;

    bool pathKnown = false;
    for (const Route& route : m_routes) {
        std::smatch match;
        if (!std::regex_match(request.path, match, route.pattern))
            continue;
        // Remembers that the path exists under another method, which makes the final answer 405
        // rather than 404.
        pathKnown = true;
        if (route.method != request.method)
            continue;
        // Group 0 is the whole path, so the captures start at 1.
        for (std::size_t i = 1; i < match.size(); ++i)
            call.pathArgs.push_back(match[i].str());
        if (route.access == Access::Member)
            call.memberId = authenticate(call);
        route.handler(call);
        return;
    }
    if (pathKnown)
        throw ApiError(405, "Method Not Allowed");
    throw ApiError(404, "Not Found");
}

std::int64_t Router::authenticate(const Call& call) {
    const std::string header = call.request.get_header_value("Authorization");
    static const std::string scheme = "bearer ";
    std::string token;
    // The scheme is compared without regard to case, and the header must be longer than "bearer "
    // so that the token has at least one character. The store is asked for the token's SHA-256,
    // not the token.
    if (header.size() > scheme.size() &&
        std::equal(scheme.begin(), scheme.end(), header.begin(),
                   [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); }))
        token = header.substr(scheme.size());
    const auto member = token.empty() ? std::nullopt : m_store.memberForToken(sha256Hex(token));
    if (!member) {
        call.response.set_header("WWW-Authenticate", "Bearer");
        throw ApiError(401, "Not authenticated");
    }
    return *member;
}

bool Router::applyFault(Call& call) {
    const httplib::Request& request = call.request;
    // Offers the query in several spellings for matching: "a=x%20y&b=2" yields the raw text, "a=x
    // y", "b=2" and the joined "a=x y&b=2".
    std::vector<std::string> queries{rawQuery(request)};
    std::string decoded;
    for (const auto& [name, value] : request.params) {
        queries.push_back(name + "=" + value);
        decoded += (decoded.empty() ? "" : "&") + name + "=" + value;
    }
    queries.push_back(decoded);

    const auto fault = m_faults.take(request.method, request.path, queries);
    if (!fault)
        return false;
    // The handler still has to produce the answer, so the pause is only noted here and dispatch
    // applies it afterwards.
    if (fault->kind == Fault::Kind::Trickle) {
        call.tricklePauseMs = fault->delayMs;
        return false;
    }
    if (fault->delayMs > 0)
        m_faults.wait(fault->delayMs);
    if (fault->kind == Fault::Kind::Delay)
        return false;

    // The client finishes sending before it is failed, as with a real server's error.
    call.discardBody();
    httplib::Response& response = call.response;
    switch (fault->kind) {
    case Fault::Kind::Status:
    case Fault::Kind::NonJson:
        response.status = fault->status;
        response.set_content(fault->body, fault->contentType.c_str());
        if (!fault->location.empty())
            response.set_header("Location", fault->location);
        break;
    case Fault::Kind::CutOff: {
        // Announce more bytes than exist, send the body, then fail the write so the server
        // closes the connection mid-answer.
        response.status = fault->status;
        const std::string body = fault->body;
        // With a 10-byte body, 1034 bytes are announced: the first call writes 10, and the next,
        // at offset 10, returns false.
        response.set_content_provider(
            body.size() + 1024, fault->contentType.c_str(),
            [body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                if (offset < body.size())
                    sink.write(body.data() + offset, body.size() - offset);
                return offset < body.size() ? true : false;
            });
        break;
    }
    case Fault::Kind::Drop:
        // Close the socket under the TLS session: the client gets no answer at all.
        if (request.ssl)
            ::shutdown(SSL_get_fd(request.ssl), SHUT_RDWR);
        response.status = 500;
        break;
    case Fault::Kind::Delay:
    case Fault::Kind::Trickle:
        break;
    }
    return true;
}

void Router::trickle(Call& call) {
    static constexpr std::size_t piece = 1024;
    httplib::Response& response = call.response;
    const int pause = *call.tricklePauseMs;
    FaultTable& faults = m_faults;
    // The library keeps the provider of a streamed answer in this member; a plain body becomes
    // one first.
    httplib::ContentProvider inner = std::move(response.content_provider_);
    if (!inner) {
        auto body = std::make_shared<std::string>(std::move(response.body));
        response.body.clear();
        const std::string type = response.get_header_value("Content-Type");
        // set_content_provider adds this header again, so the old one goes first to avoid sending
        // it twice.
        response.headers.erase("Content-Type");
        response.set_content_provider(
            body->size(), type.c_str(),
            [body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                return sink.write(body->data() + offset, std::min(length, body->size() - offset));
            });
        inner = std::move(response.content_provider_);
    }
    // Runs while the answer is being written, after the Call is gone, so it holds copies of the
    // provider and pause; the fault table is held by reference and must still exist. A 3000-byte
    // plain body goes out as 1024, 1024 and 952 bytes, with a pause before each.
    response.content_provider_ = [inner, pause, &faults](std::size_t offset, std::size_t length,
                                                         httplib::DataSink& sink) {
        faults.wait(pause);
        return inner(offset, std::min(length, piece), sink);
    };
}

} // namespace ostrel::devserver
