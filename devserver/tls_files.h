#pragma once

#include <filesystem>
#include <string>

namespace ostrel::devserver {

// The host name the server certificate is issued for.
inline constexpr const char* serverHostName = "ostrel.test";

struct TlsFiles {
    std::filesystem::path caCertificate; // ca.pem: what clients trust
    std::filesystem::path serverCertificate;
    std::filesystem::path serverKey;
};

// Makes sure `dataDir` holds a certificate authority (ca.pem, ca.key) and a server certificate
// for `serverHostName` signed by it (server.pem, server.key). Existing files are reused; the
// authority is created only on the first start, the server certificate again only when it is
// missing, not signed by that authority, or about to expire. Private keys are written 0600.
// Throws std::runtime_error when OpenSSL or the file system fails.
TlsFiles ensureTlsFiles(const std::filesystem::path& dataDir);

} // namespace ostrel::devserver
