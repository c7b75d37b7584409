// ostrel_devserver: the reference server of the REST interface, for tests and development.
#include "api.h"
#include "blob_store.h"
#include "crypto.h"
#include "faults.h"
#include "options.h"
#include "seed.h"
#include "services.h"
#include "store.h"
#include "tls_files.h"

#include <httplib.h>

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

namespace {

using namespace ostrel::devserver;

constexpr std::size_t workerThreads = 16;

// The codings of an Accept-Encoding value other than "br".
std::string withoutBrotli(const std::string& accepted) {
    std::string kept;
    std::size_t start = 0;
    while (start <= accepted.size()) {
        const std::size_t end = std::min(accepted.find(',', start), accepted.size());
        std::string coding = accepted.substr(start, end - start);
        coding.erase(0, coding.find_first_not_of(" \t"));
        const std::string name = coding.substr(0, coding.find_first_of(" \t;"));
        if (!name.empty() && name != "br")
            kept += (kept.empty() ? "" : ", ") + coding;
        start = end + 1;
    }
    return kept;
}

int run(const Options& options) {
    // Signals are taken by one thread with sigwait, so they must be blocked in all of them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // A client that goes away mid-answer must not end the server.
    signal(SIGPIPE, SIG_IGN);

    std::filesystem::create_directories(options.dataDir);
    const std::filesystem::path dataDir = std::filesystem::canonical(options.dataDir);
    const TlsFiles tls = ensureTlsFiles(dataDir);
    Store store(dataDir / "devserver.sqlite3");
    BlobStore blobs(dataDir / "files");
    if (options.seedDemo)
        seedDemo(store, blobs);

    FaultTable faults;
    Services services{store, blobs, faults, options.quotaBytes, options.listingTags, randomHex(6)};
    Router router(options.apiKey, store, faults);
    addAuthRoutes(router, services);
    addGroupRoutes(router, services);
    addFileRoutes(router, services);
    addStorageRoutes(router, services);
    addDevelopmentRoutes(router, services);

    httplib::SSLServer server(tls.serverCertificate.c_str(), tls.serverKey.c_str());
    if (!server.is_valid()) {
        std::cerr << "ostrel_devserver: cannot load the server certificate" << std::endl;
        return 1;
    }
    server.new_task_queue = [] {
        return new httplib::ThreadPool(workerThreads);
    };
    server.set_read_timeout(30, 0);
    server.set_write_timeout(30, 0);
    // A client that sends many small requests keeps one connection, as it would with a real
    // service (the library closes a connection after five requests by default).
    server.set_keep_alive_max_count(100000);
    // Headers and body go out in separate writes: without this, each answer waits for the
    // client's delayed acknowledgement (about 40 ms) before its body leaves.
    server.set_tcp_nodelay(true);
    // Compress with gzip only: the library's brotli runs at its slowest quality, which takes
    // tens of seconds for the listing of a large folder.
    server.set_pre_routing_handler([](const httplib::Request& request, httplib::Response&) {
        auto& headers = const_cast<httplib::Request&>(request).headers;
        if (const auto found = headers.find("Accept-Encoding"); found != headers.end())
            found->second = withoutBrotli(found->second);
        return httplib::Server::HandlerResponse::Unhandled;
    });
    std::mutex logMutex;
    server.set_logger(
        [&logMutex](const httplib::Request& request, const httplib::Response& response) {
            std::lock_guard lock(logMutex);
            std::cerr << "devserver: " << request.method << ' ' << request.path << ' '
                      << response.status << std::endl;
        });
    router.install(server);

    const int port = options.port == 0 ? server.bind_to_any_port("127.0.0.1")
                     : server.bind_to_port("127.0.0.1", options.port) ? options.port
                                                                      : -1;
    if (port <= 0) {
        std::cerr << "ostrel_devserver: cannot listen on 127.0.0.1 port " << options.port
                  << std::endl;
        return 1;
    }

    std::thread signalWaiter([&] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        faults.stop();
        server.stop();
    });
    // The socket already listens, so a client that reads this line can connect at once.
    std::cout << "listening https://" << serverHostName << ':' << port
              << " ca=" << tls.caCertificate.string() << std::endl;
    const bool clean = server.listen_after_bind();
    // When listening ended on its own, wake the waiter so it can be joined.
    pthread_kill(signalWaiter.native_handle(), SIGTERM);
    signalWaiter.join();
    return clean ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    const auto problem = parseOptions(std::vector<std::string>(argv + 1, argv + argc), options);
    if (problem) {
        std::cerr << (problem->empty() ? "" : "ostrel_devserver: " + *problem + "\n") << usage;
        return problem->empty() ? 0 : 2;
    }
    try {
        return run(options);
    } catch (const std::exception& error) {
        std::cerr << "ostrel_devserver: " << error.what() << std::endl;
        return 1;
    }
}
