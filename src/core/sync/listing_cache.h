#pragma once

#include "models/remote_file_entry.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace ostrel {

// The last listing of each sync folder that the server tagged with an ETag, kept in memory
// for the run. A later request for the same folder sends the tag in If-None-Match; when the
// server answers 304 Not Modified, the entries held here stand for the listing, and no body
// is read, parsed or converted. An answer without a tag leaves nothing here, so a server that
// sends none is asked unconditionally every time.
class ListingCache {
public:
    struct Held {
        QByteArray etag;
        QList<RemoteFileEntry> entries; // shared with the lists handed out, not copied
    };

    std::optional<Held> find(const QString& key) const {
        const auto found = m_held.constFind(key);
        return found == m_held.constEnd() ? std::nullopt : std::optional<Held>(*found);
    }
    // Keeps `entries` under `key` when `etag` is set; forgets the key otherwise.
    void store(const QString& key, const QByteArray& etag, const QList<RemoteFileEntry>& entries) {
        if (etag.isEmpty())
            m_held.remove(key);
        else
            m_held.insert(key, Held{etag, entries});
    }
    void remove(const QString& key) { m_held.remove(key); }
    void clear() { m_held.clear(); }

private:
    QHash<QString, Held> m_held;
};

} // namespace ostrel
