/*
 * Keeps blobs as files in one directory, created on construction if missing. Paths are built by
 * pathOf, which accepts just the form of name that newName generates, so a name can't lead outside
 * the directory.
 */
#include "blob_store.h"

#include "crypto.h"

#include <algorithm>
#include <stdexcept>
#include <system_error>

namespace ostrel::devserver {

BlobStore::BlobStore(std::filesystem::path directory) : m_directory(std::move(directory)) {
    std::filesystem::create_directories(m_directory);
}

std::string BlobStore::newName() const {
    return randomHex(16) + ".bin";
}

std::filesystem::path BlobStore::pathOf(const std::string& name) const {
    // 32 lowercase hex digits plus the 4 characters of ".bin" make 36.
    const bool generated = name.size() == 36 && name.ends_with(".bin") &&
                           std::all_of(name.begin(), name.end() - 4, [](char c) {
                               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
                           });
    if (!generated)
        throw std::invalid_argument("not a blob name: " + name);
    return m_directory / name;
}

void BlobStore::remove(const std::string& name) const {
    std::error_code ignored;
    // File system errors are swallowed, but a malformed name still throws from pathOf.
    std::filesystem::remove(pathOf(name), ignored);
}

} // namespace ostrel::devserver
