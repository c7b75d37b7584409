/*
 * Checks a client's relative path and gives the reason for the first rule found broken.
 * relativePathProblem runs its tests in order, from emptiness, size and encoding to separators and
 * segments, and uses isValidUtf8 for the encoding. Both functions just read their argument and
 * keep no state.
 */
#include "relative_path.h"

#include <string_view>

namespace ostrel::devserver {

// Takes the sequence length from the lead byte, then adds six bits per following byte: E2 82 AC
// gives 2, 130 and 8364 (U+20AC).
bool isValidUtf8(const std::string& text) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        unsigned int codePoint = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xe0) == 0xc0) {
            length = 2;
            codePoint = c & 0x1f;
        } else if ((c & 0xf0) == 0xe0) {
            length = 3;
            codePoint = c & 0x0f;
        } else if ((c & 0xf8) == 0xf0) {
            length = 4;
            codePoint = c & 0x07;
        } else {
            return false;
        }
        if (i + length > n)
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xc0) != 0x80)
                return false;
            codePoint = (codePoint << 6) | (next & 0x3f);
        }
        // Over-long forms, surrogates and values past U+10FFFF are not UTF-8.
        static constexpr unsigned int smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        // The table is indexed by length: C0 AF decodes to 0x2f, below the 0x80 a two-byte form
        // needs.
        if (codePoint < smallest[length] || codePoint > 0x10ffff ||
            (codePoint >= 0xd800 && codePoint <= 0xdfff))
            return false;
        i += length;
    }
    return true;
}

std::optional<std::string> relativePathProblem(const std::string& path) {
    if (path.empty())
        return "relative_path is required";
    if (path.size() > 1024)
        return "relative_path is longer than 1024 bytes";
    if (!isValidUtf8(path))
        return "relative_path is not UTF-8 text";
    for (const char c : path) {
        // Without the cast, bytes of non-ASCII characters would count as control characters where
        // char is signed.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return "relative_path contains a control character";
        if (c == '\\')
            return "relative_path must use / as its separator";
    }
    if (path.front() == '/')
        return "relative_path must not be absolute";
    const auto first = static_cast<unsigned char>(path.front());
    // Setting bit 0x20 folds upper case to lower, so C: and c: are both caught.
    if (path.size() >= 2 && path[1] == ':' && ((first | 0x20) >= 'a' && (first | 0x20) <= 'z'))
        return "relative_path must not name a drive";
    std::string_view rest(path);
    while (true) {
        const std::size_t slash = rest.find('/');
        // Without a slash, substr takes all that is left. A trailing slash leaves an empty last
        // segment, so "a/" is refused.
        const std::string_view segment = rest.substr(0, slash);
        if (segment.empty() || segment == "." || segment == "..")
            return "relative_path must not contain empty, . or .. segments";
        if (slash == std::string_view::npos)
            break;
        rest.remove_prefix(slash + 1);
    }
    return std::nullopt;
}

} // namespace ostrel::devserver
