#pragma once

#include <QList>
#include <QSet>

#include <algorithm>
#include <functional>

namespace ostrel::agitation {

// Delta debugging (Zeller's ddmin) over a failing sequence: a shortest sub-sequence, in the
// original order, for which `fails` still holds, found by trying to drop ever smaller parts.
// `fails` must hold for the whole input. At most `budget` calls of `fails` are made (each one
// may be a whole run); the shortest failing sequence found by then is returned. Sub-sequences
// already tried are not tried again.
template <typename T>
QList<T> shrinkSequence(const QList<T>& failing, const std::function<bool(const QList<T>&)>& fails,
                        int budget = 1000) {
    QList<qsizetype> current(failing.size());
    for (qsizetype i = 0; i < current.size(); ++i)
        current[i] = i;
    QSet<QList<qsizetype>> tried{current};
    const auto test = [&](const QList<qsizetype>& picked) {
        if (tried.contains(picked) || budget <= 0)
            return false;
        tried.insert(picked);
        --budget;
        QList<T> steps;
        steps.reserve(picked.size());
        for (const qsizetype i : picked)
            steps.append(failing[i]);
        return fails(steps);
    };

    qsizetype parts = 2;
    while (current.size() >= 2 && budget > 0) {
        const qsizetype size = current.size();
        QList<QList<qsizetype>> chunks;
        for (qsizetype k = 0; k < parts; ++k)
            chunks.append(current.mid(k * size / parts, (k + 1) * size / parts - k * size / parts));
        bool reduced = false;
        for (const QList<qsizetype>& chunk : std::as_const(chunks)) {
            if (!chunk.isEmpty() && test(chunk)) {
                current = chunk;
                parts = 2;
                reduced = true;
                break;
            }
        }
        for (qsizetype k = 0; !reduced && parts > 2 && k < parts; ++k) {
            QList<qsizetype> complement;
            for (qsizetype other = 0; other < parts; ++other) {
                if (other != k)
                    complement += chunks[other];
            }
            if (test(complement)) {
                current = complement;
                parts = std::max<qsizetype>(parts - 1, 2);
                reduced = true;
            }
        }
        if (!reduced) {
            if (parts >= size)
                break;
            parts = std::min(parts * 2, size);
        }
    }
    QList<T> result;
    for (const qsizetype i : current)
        result.append(failing[i]);
    return result;
}

} // namespace ostrel::agitation
