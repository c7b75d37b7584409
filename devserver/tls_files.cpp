/*
 * Keeps a small development certificate authority and a server certificate as PEM files in one
 * directory, and reuses them between starts. Each start reads what is on disk, checks it, and
 * generates and writes only what fails the check. The authority is settled first because its key
 * both judges the stored server certificate and signs a new one. OpenSSL objects and open files
 * are held in owning pointers, so an exception thrown midway releases them.
 */
#include "tls_files.h"

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <stdexcept>

namespace ostrel::devserver {
namespace {

namespace fs = std::filesystem;

constexpr long caValidDays = 3650;
constexpr long serverValidDays = 825;
// 604800 seconds: a server certificate issued for 825 days is replaced by the first start after
// about day 818.
constexpr long renewBeforeSeconds = 7L * 24 * 3600;

struct X509Free {
    void operator()(X509* x) const { X509_free(x); }
};
struct KeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct FileClose {
    void operator()(FILE* f) const { std::fclose(f); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using FilePtr = std::unique_ptr<FILE, FileClose>;

// Takes the oldest error from this thread's OpenSSL queue, so the text is the OpenSSL reason only
// if the failed call queued one.
[[noreturn]] void fail(const std::string& what) {
    char buffer[256] = {};
    ERR_error_string_n(ERR_get_error(), buffer, sizeof buffer);
    throw std::runtime_error(what + ": " + buffer);
}

KeyPtr newKey() {
    KeyPtr key(EVP_EC_gen("P-256"));
    if (!key)
        fail("cannot create a key");
    return key;
}

void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext)
        fail(std::string("cannot build extension ") + OBJ_nid2sn(nid));
    // X509_add_ext stores a copy, so the extension built here still has to be freed; -1 appends it
    // after the existing ones.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// A certificate for `key` with subject `commonName`, signed by `issuerKey`; `issuer` null
// makes it self-signed.
X509Ptr newCertificate(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey,
                       long validDays) {
    X509Ptr cert(X509_new());
    if (!cert)
        fail("cannot create a certificate");
    // The version field counts from zero: 2 means X.509 v3, the version that allows extensions.
    X509_set_version(cert.get(), 2);

    BIGNUM* serial = BN_new();
    // 127 random bits keep the serial positive and within 16 bytes.
    BN_rand(serial, 127, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY);
    BN_to_ASN1_INTEGER(serial, X509_get_serialNumber(cert.get()));
    BN_free(serial);

    // Starting an hour in the past lets clients whose clocks run slightly behind accept a new
    // certificate.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), validDays * 24 * 3600);
    // Must come before the extensions: the "hash" subject key identifier is computed from this
    // public key.
    X509_set_pubkey(cert.get(), key);

    // Points into the certificate, so entries added here change it directly and the name must not
    // be freed.
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("Ostrel development"), -1, -1,
                               0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    X509* signer = issuer ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));

    addExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
    if (issuer) {
        // Copied from the issuer's subject key identifier; "always" makes a missing one an error.
        addExtension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
        addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(cert.get(), signer, NID_key_usage, "critical,digitalSignature");
        addExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
        // Clients match the host name against this entry, not against the common name.
        const std::string san = std::string("DNS:") + serverHostName;
        addExtension(cert.get(), signer, NID_subject_alt_name, san.c_str());
    } else {
        // pathlen:0 lets this authority sign server certificates but no further authorities.
        addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE,pathlen:0");
        addExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    }
    // Signing comes last because the signature covers every field set above.
    if (X509_sign(cert.get(), issuerKey, EVP_sha256()) <= 0)
        fail("cannot sign a certificate");
    return cert;
}

// Writes through a temporary file and a rename, so a crash never leaves half a file.
void writePem(const fs::path& path, bool secret, const std::function<int(FILE*)>& write) {
    const fs::path temporary = path.string() + ".tmp";
    const int fd = ::open(temporary.c_str(), O_CREAT | O_WRONLY | O_TRUNC, secret ? 0600 : 0644);
    if (fd < 0)
        throw std::runtime_error("cannot write " + temporary.string());
    FilePtr file(::fdopen(fd, "w"));
    // The callback follows the PEM_write functions, which return 1 on success. Flushing here
    // brings out buffered write errors before the old file is replaced.
    if (!file || write(file.get()) != 1 || std::fflush(file.get()) != 0)
        fail("cannot write " + path.string());
    file.reset();
    fs::rename(temporary, path);
}

// Null stands for both a missing and an unparsable file, so the caller regenerates in either case.
X509Ptr readCertificate(const fs::path& path) {
    FilePtr file(std::fopen(path.c_str(), "r"));
    if (!file)
        return nullptr;
    return X509Ptr(PEM_read_X509(file.get(), nullptr, nullptr, nullptr));
}

KeyPtr readKey(const fs::path& path) {
    FilePtr file(std::fopen(path.c_str(), "r"));
    if (!file)
        return nullptr;
    return KeyPtr(PEM_read_PrivateKey(file.get(), nullptr, nullptr, nullptr));
}

bool usable(X509* cert, EVP_PKEY* key, EVP_PKEY* caKey) {
    if (!cert || !key || X509_check_private_key(cert, key) != 1)
        return false;
    if (caKey && X509_verify(cert, caKey) != 1)
        return false;
    // X509_cmp_time returns 0 for an unreadable time, which also counts as unusable.
    time_t soon = time(nullptr) + renewBeforeSeconds;
    return X509_cmp_time(X509_get0_notAfter(cert), &soon) > 0;
}

} // namespace

TlsFiles ensureTlsFiles(const fs::path& dataDir) {
    TlsFiles files{dataDir / "ca.pem", dataDir / "server.pem", dataDir / "server.key"};
    const fs::path caKeyPath = dataDir / "ca.key";

    X509Ptr ca = readCertificate(files.caCertificate);
    KeyPtr caKey = readKey(caKeyPath);
    // A new authority key makes the stored server certificate fail its signature check below, so
    // both are replaced in the same call.
    if (!ca || !caKey || X509_check_private_key(ca.get(), caKey.get()) != 1) {
        caKey = newKey();
        ca =
            newCertificate(caKey.get(), "Ostrel development CA", nullptr, caKey.get(), caValidDays);
        // The key goes first; a stop before the certificate is written leaves a pair that does not
        // match, which the next start detects and regenerates.
        writePem(caKeyPath, true, [&](FILE* f) {
            return PEM_write_PrivateKey(f, caKey.get(), nullptr, nullptr, 0, nullptr, nullptr);
        });
        writePem(files.caCertificate, false, [&](FILE* f) { return PEM_write_X509(f, ca.get()); });
    }

    X509Ptr server = readCertificate(files.serverCertificate);
    KeyPtr serverKey = readKey(files.serverKey);
    if (!usable(server.get(), serverKey.get(), caKey.get())) {
        serverKey = newKey();
        server =
            newCertificate(serverKey.get(), serverHostName, ca.get(), caKey.get(), serverValidDays);
        writePem(files.serverKey, true, [&](FILE* f) {
            return PEM_write_PrivateKey(f, serverKey.get(), nullptr, nullptr, 0, nullptr, nullptr);
        });
        writePem(files.serverCertificate, false,
                 [&](FILE* f) { return PEM_write_X509(f, server.get()); });
    }
    return files;
}

} // namespace ostrel::devserver
