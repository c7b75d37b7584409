#pragma once

#include "models/remote_file_entry.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace ostrel {

// The last listing of the selected sync folder, when the server tagged it with an ETag, kept
// in memory for the run. A later request for the same folder sends the tag in If-None-Match;
// when the server answers 304 Not Modified, the entries held here stand for the listing, and
// no body is read, parsed or converted. An answer without a tag leaves nothing here, so a
// server that sends none is asked unconditionally every time.
// One listing at a time: a listing of another folder (another group chosen) takes the place of
// the one held, which would otherwise stay until sign-out at about 100 bytes per entry. The
// operations that drop a listing hand it back, so that the caller frees its entries where a
// million of them do not hold up the window.
class ListingCache {
public:
    struct Held {
        QString key;
        QByteArray etag;
        QList<RemoteFileEntry> entries; // shared with the lists handed out, not copied
    };

    std::optional<Held> find(const QString& key) const {
        return m_held && m_held->key == key ? m_held : std::nullopt;
    }
    // Keeps `entries` under `key` when `etag` is set, in place of any listing held; holds
    // nothing otherwise. Gives back the listing it held before.
    [[nodiscard]] std::optional<Held> store(const QString& key, const QByteArray& etag,
                                            const QList<RemoteFileEntry>& entries) {
        std::optional<Held> previous = std::exchange(m_held, std::nullopt);
        if (!etag.isEmpty())
            m_held = Held{key, etag, entries};
        return previous;
    }
    // Forgets the listing held under `key`, and gives it back.
    [[nodiscard]] std::optional<Held> remove(const QString& key) {
        return find(key) ? std::exchange(m_held, std::nullopt) : std::nullopt;
    }
    // Forgets whatever is held, and gives it back.
    [[nodiscard]] std::optional<Held> clear() { return std::exchange(m_held, std::nullopt); }

private:
    std::optional<Held> m_held;
};

} // namespace ostrel
