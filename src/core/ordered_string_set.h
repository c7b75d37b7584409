/*
 * Keeps texts unique and in insertion order by pairing a list, which holds the order, with a hash
 * from each text to its position in that list. Lookups ask the hash, so every change must leave
 * the two in agreement.
 */
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

namespace ostrel {

// A set of texts that remembers insertion order (the selection of own files).
class OrderedStringSet {
public:
    bool contains(const QString& value) const { return m_index.contains(value); }
    qsizetype size() const { return m_items.size(); }
    bool isEmpty() const { return m_items.isEmpty(); }
    const QStringList& values() const { return m_items; }

    bool insert(const QString& value) {
        if (m_index.contains(value))
            return false;
        // The size before the append is the position the value is about to get: 2 in a set of two.
        m_index.insert(value, m_items.size());
        m_items.append(value);
        return true;
    }
    bool remove(const QString& value) {
        if (!m_index.remove(value))
            return false;
        m_items.removeOne(value);
        // Removing a from a, b, c moves b to 0 and c to 1, so the stored positions are rebuilt.
        reindex();
        return true;
    }
    void clear() {
        m_items.clear();
        m_index.clear();
    }
    // Keeps only the values for which keep(value) is true, in their order.
    template <typename Predicate> void retain(Predicate keep) {
        QStringList kept;
        for (const QString& v : std::as_const(m_items))
            if (keep(v))
                kept.append(v);
        // Equal sizes mean nothing was dropped, so the positions still hold.
        if (kept.size() != m_items.size()) {
            m_items = std::move(kept);
            reindex();
        }
    }

private:
    void reindex() {
        m_index.clear();
        for (qsizetype i = 0; i < m_items.size(); ++i)
            m_index.insert(m_items.at(i), i);
    }
    QStringList m_items;
    QHash<QString, qsizetype> m_index;
};

} // namespace ostrel
