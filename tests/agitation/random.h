#pragma once

#include <QByteArray>
#include <QList>
#include <QtGlobal>

namespace ostrel::agitation {

// A small generator with the same output on every platform and library (SplitMix64), so a seed
// always gives the same sequence.
class Random {
public:
    explicit Random(quint64 seed) : m_state(seed) {}

    quint64 next() {
        quint64 z = (m_state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    // 0 to n - 1; n > 0.
    int below(int n) { return int(next() % quint64(n)); }
    int between(int low, int high) { return low + below(high - low + 1); }
    bool chance(int percent) { return below(100) < percent; }
    template <typename T> const T& pick(const QList<T>& items) {
        return items.at(below(int(items.size())));
    }

private:
    quint64 m_state;
};

// The content numbered id, size bytes long: "c<id>:" and then letters drawn from the id, so
// that two contents of one size differ once they are longer than their headers, and a file cut
// short is none of them.
inline QByteArray contentFor(quint64 id, qint64 size) {
    QByteArray content = "c" + QByteArray::number(id) + ':';
    Random letters(id * 7919 + 17);
    content.reserve(size);
    while (content.size() < size)
        content.append(char('a' + letters.below(26)));
    content.truncate(size);
    return content;
}

} // namespace ostrel::agitation
