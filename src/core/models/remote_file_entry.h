#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <nlohmann/json.hpp>

#include <optional>

namespace ostrel {

// One file in the server's sync folder.
struct RemoteFileEntry {
    qint64 id = 0;
    QString relativePath; // as the server sent it, not trimmed
    qint64 uploaderMemberId = 0;

    // Throws FormatError when "id" or "uploader_member_id" is missing or not an integer.
    static RemoteFileEntry fromJson(const nlohmann::ordered_json& object);
    bool operator==(const RemoteFileEntry&) const = default;
};

// The paths in `entries` that `member` uploaded; for a path listed twice the later entry counts.
// Empty without a member.
QSet<QString> uploadedBy(const QList<RemoteFileEntry>& entries, std::optional<qint64> member);

} // namespace ostrel
