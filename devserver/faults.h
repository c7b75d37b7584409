#pragma once

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ostrel::devserver {

// One armed failure: for requests whose method and path match (and whose query contains
// `matchQuery`), answer something a real service might do on a bad day.
struct Fault {
    enum class Kind {
        Status,  // answer `status` with `body` instead of serving the request
        Delay,   // wait `delayMs`, then serve normally
        NonJson, // answer `status` (200 unless given) with a body that is not JSON
        CutOff,  // announce a longer Content-Length than the body sent, then close
        Drop,    // close the connection without any answer
        Trickle, // serve normally, but send the body in pieces of 1 KiB, `delayMs` apart
    };
    std::int64_t id = 0;
    std::string method; // upper case; empty or "*" matches every method
    std::string path;   // exact, or with "*" standing for one path segment
    Kind kind = Kind::Status;
    int status = 500;
    std::string body;
    std::string contentType;
    // Sent as the Location header of a Status answer, when not empty.
    std::string location;
    int delayMs = 0; // waited before every kind; between the pieces of a Trickle answer
    int times = 1;   // uses left; 0 means until cleared
    std::string matchQuery;
};

// Reads a fault from the body of POST /__faults; throws ApiError(400) when it is unusable.
Fault parseFault(const nlohmann::ordered_json& body);
nlohmann::ordered_json faultToJson(const Fault& fault);

// True when `pattern` ("/sync/files/*/download") matches `path`.
bool pathMatches(const std::string& pattern, const std::string& path);

// The armed faults, shared by every request thread.
class FaultTable {
public:
    std::int64_t arm(Fault fault);
    std::size_t clear();
    std::vector<Fault> list();

    // The first armed fault for the request, with one use taken from it.
    // `queries` are the texts `matchQuery` is looked for in (raw and decoded query).
    std::optional<Fault> take(const std::string& method, const std::string& path,
                              const std::vector<std::string>& queries);

    // Waits `ms`, or less when the server is stopping.
    void wait(int ms);
    void stop();

private:
    std::mutex m_mutex;
    std::condition_variable m_stopped;
    bool m_stopping = false;
    std::int64_t m_nextId = 1;
    std::vector<Fault> m_faults;
};

} // namespace ostrel::devserver
