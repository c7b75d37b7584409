/*
 * Turns passwords into salted PBKDF2 records and checks them, and makes random and SHA-256 hex
 * text. Bytes leave as lower-case hex through toHex. A record made by hashPassword carries its own
 * salt and iteration count, which verifyPassword feeds back into pbkdf2Hex before comparing the
 * two hex texts. The code keeps no state of its own, and an OpenSSL call that reports failure ends
 * in std::runtime_error.
 */
#include "crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdexcept>
#include <vector>

namespace ostrel::devserver {
namespace {

// Used for new hashes alone; verifyPassword takes the count from the record, so changing this
// leaves stored passwords usable.
constexpr int passwordIterations = 100000;
constexpr std::size_t passwordHashBytes = 32;

std::string toHex(const unsigned char* data, std::size_t size) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        out.push_back(digits[data[i] >> 4]);
        out.push_back(digits[data[i] & 0x0f]);
    }
    return out;
}

// An odd length or a character outside 0-9, a-f and A-F gives an empty vector, not a partly
// decoded one. "3f" becomes 3 * 16 + 15 = 63.
std::vector<unsigned char> fromHex(std::string_view hex) {
    std::vector<unsigned char> out;
    auto value = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    if (hex.size() % 2 != 0)
        return out;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = value(hex[i]);
        const int low = value(hex[i + 1]);
        if (high < 0 || low < 0)
            return {};
        out.push_back(static_cast<unsigned char>(high * 16 + low));
    }
    return out;
}

std::string pbkdf2Hex(std::string_view password, const std::vector<unsigned char>& salt,
                      int iterations) {
    unsigned char out[passwordHashBytes];
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                          static_cast<int>(salt.size()), iterations, EVP_sha256(), sizeof out,
                          out) != 1)
        throw std::runtime_error("PBKDF2 failed");
    return toHex(out, sizeof out);
}

} // namespace

std::string randomHex(std::size_t byteCount) {
    std::vector<unsigned char> bytes(byteCount);
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
        throw std::runtime_error("the random generator failed");
    return toHex(bytes.data(), bytes.size());
}

std::string sha256Hex(std::string_view text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 failed");
    return toHex(digest, size);
}

PasswordHash hashPassword(std::string_view password) {
    PasswordHash result;
    result.saltHex = randomHex(16);
    result.iterations = passwordIterations;
    // The salt is decoded from its stored hex, as in verifyPassword, so both derive from the same
    // 16 bytes.
    result.hashHex = pbkdf2Hex(password, fromHex(result.saltHex), result.iterations);
    return result;
}

bool verifyPassword(std::string_view password, const PasswordHash& stored) {
    // PBKDF2 needs at least one iteration; a default PasswordHash has 0 and so matches no
    // password.
    if (stored.iterations <= 0)
        return false;
    return constantTimeEquals(pbkdf2Hex(password, fromHex(stored.saltHex), stored.iterations),
                              stored.hashHex);
}

bool constantTimeEquals(std::string_view a, std::string_view b) {
    // CRYPTO_memcmp reads a.size() bytes of both, so unequal lengths must be turned away first.
    if (a.size() != b.size())
        return false;
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

} // namespace ostrel::devserver
