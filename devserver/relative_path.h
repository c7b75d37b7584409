#pragma once

#include <optional>
#include <string>

namespace ostrel::devserver {

// Why a client's relative path is refused, or none when it is acceptable: UTF-8 text of
// "/"-separated segments, none empty, "." or "..", no backslash, no control character, not
// absolute, not a drive path, at most 1024 bytes.
std::optional<std::string> relativePathProblem(const std::string& path);

// True when the bytes are well-formed UTF-8.
bool isValidUtf8(const std::string& text);

} // namespace ostrel::devserver
