#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ostrel::devserver {

struct Options {
    int port = 0; // 0: any free port
    std::filesystem::path dataDir;
    bool seedDemo = false;
    std::string apiKey = "swap-this"; // the client's default key, so both work out of the box
    std::int64_t quotaBytes = 1073741824;
    bool listingTags = true; // ETag and 304 Not Modified on GET /sync/files
};

// Reads the command line; the error text when it is unusable.
std::optional<std::string> parseOptions(const std::vector<std::string>& args, Options& options);

inline constexpr const char* usage =
    "usage: ostrel_devserver --data DIR [--port N] [--seed demo] [--api-key KEY]\n"
    "                        [--quota-bytes N] [--etags on|off]\n"
    "Serves the Ostrel REST interface over HTTPS on 127.0.0.1 for https://ostrel.test:PORT.\n"
    "DIR keeps the certificate authority (ca.pem), the database and the uploaded files.\n"
    "--etags off answers file listings without an ETag (and never with 304).\n";

} // namespace ostrel::devserver
