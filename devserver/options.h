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
};

// Reads the command line; the error text when it is unusable.
std::optional<std::string> parseOptions(const std::vector<std::string>& args, Options& options);

inline constexpr const char* usage =
    "usage: ostrel_devserver --data DIR [--port N] [--seed demo] [--api-key KEY]\n"
    "                        [--quota-bytes N]\n"
    "Serves the Ostrel REST interface over HTTPS on 127.0.0.1 for https://ostrel.test:PORT.\n"
    "DIR keeps the certificate authority (ca.pem), the database and the uploaded files.\n";

} // namespace ostrel::devserver
