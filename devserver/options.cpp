/*
 * Turns the command line into an Options struct, reading it as pairs of a name and a value. The
 * result is nothing on success, an empty text for a help request and an error message otherwise.
 * Values are written as they are read, so after an error Options may be partly changed.
 */
#include "options.h"

#include <charconv>

namespace ostrel::devserver {
namespace {

// The whole text must be a number that fits T: "80x" stops at x and is refused, as is an empty
// text.
template <typename T> bool readNumber(const std::string& text, T& value) {
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && ptr == text.data() + text.size() && !text.empty();
}

} // namespace

std::optional<std::string> parseOptions(const std::vector<std::string>& args, Options& options) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& name = args[i];
        if (name == "--help" || name == "-h")
            return std::string(); // an empty text: print the usage and stop without an error
        if (i + 1 >= args.size())
            return "missing value after " + name;
        // Steps past the value, so a text such as --help in this place is taken as a value and not
        // as an option.
        const std::string& value = args[++i];
        if (name == "--port") {
            if (!readNumber(value, options.port) || options.port < 0 || options.port > 65535)
                return "--port needs a number from 0 to 65535";
        } else if (name == "--data") {
            options.dataDir = value;
        } else if (name == "--seed") {
            if (value != "demo")
                return "--seed knows only demo";
            options.seedDemo = true;
        } else if (name == "--api-key") {
            if (value.empty())
                return "--api-key must not be empty";
            options.apiKey = value;
        } else if (name == "--quota-bytes") {
            if (!readNumber(value, options.quotaBytes) || options.quotaBytes < 0)
                return "--quota-bytes needs a byte count";
        } else if (name == "--etags") {
            if (value != "on" && value != "off")
                return "--etags takes on or off";
            options.listingTags = value == "on";
        } else {
            return "unknown option " + name;
        }
    }
    // Checked after the loop because options may come in any order.
    if (options.dataDir.empty())
        return "--data DIR is required";
    return std::nullopt;
}

} // namespace ostrel::devserver
