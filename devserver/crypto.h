#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ostrel::devserver {

// Hex text of `byteCount` bytes from OpenSSL's random generator; throws when it has no entropy.
std::string randomHex(std::size_t byteCount);

// Lower-case hex SHA-256 of the text.
std::string sha256Hex(std::string_view text);

// A password as it is stored: PBKDF2-HMAC-SHA256 over a random salt.
struct PasswordHash {
    std::string saltHex;
    std::string hashHex;
    int iterations = 0;
};

PasswordHash hashPassword(std::string_view password);
bool verifyPassword(std::string_view password, const PasswordHash& stored);

// Comparison whose time does not depend on where the texts differ.
bool constantTimeEquals(std::string_view a, std::string_view b);

} // namespace ostrel::devserver
