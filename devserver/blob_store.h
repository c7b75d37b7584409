#pragma once

#include <filesystem>
#include <string>

namespace ostrel::devserver {

// Uploaded contents on disk, one file per upload under a generated name in one directory.
// Clients' paths never reach the file system: they are only listing data.
class BlobStore {
public:
    explicit BlobStore(std::filesystem::path directory);

    // A fresh random name that no blob has yet.
    std::string newName() const;
    // The file of a blob; throws std::invalid_argument for a name this store did not make.
    std::filesystem::path pathOf(const std::string& name) const;
    // Removes a blob; a missing one is not an error.
    void remove(const std::string& name) const;

private:
    std::filesystem::path m_directory;
};

} // namespace ostrel::devserver
