/*
 * Makes and recognises the hidden names of temporary files. Both directions share kHexDigits and
 * kEndings, so after a change there, leftovers with the earlier form are no longer recognised.
 */
#include "sync/temporary_name.h"

#include <QRandomGenerator>

#include <algorithm>
#include <array>

namespace ostrel {

namespace {
constexpr qsizetype kHexDigits = 12;
constexpr std::array<QByteArrayView, 3> kEndings = {".ostrel-download", ".ostrel-import",
                                                    ".ostrel-tmp"};

QByteArrayView endingOf(TemporaryKind kind) {
    switch (kind) {
    case TemporaryKind::Download:
        return kEndings[0];
    case TemporaryKind::Import:
        return kEndings[1];
    case TemporaryKind::Replace:
        break;
    }
    return kEndings[2];
}

bool isLowerHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}
} // namespace

QString temporarySiblingName(const QString& name, TemporaryKind kind) {
    qsizetype keep = std::min<qsizetype>(name.size(), 32);
    // A cut inside a surrogate pair would leave half a character: with an emoji at units 31 and
    // 32, keep drops from 32 to 31.
    if (keep > 0 && keep < name.size() && name.at(keep - 1).isHighSurrogate())
        --keep;
    // The mask keeps 48 bits, exactly 12 hex digits; smaller values are padded with zeros.
    const quint64 random = QRandomGenerator::global()->generate64() & 0xffffffffffffULL;
    return u'.' + name.left(keep) + u'.' +
           QString::number(random, 16).rightJustified(kHexDigits, u'0') +
           QString::fromLatin1(endingOf(kind));
}

bool isTemporarySiblingName(QByteArrayView name) {
    if (!name.startsWith('.'))
        return false;
    for (const QByteArrayView ending : kEndings) {
        if (!name.endsWith(ending))
            continue;
        // "." + at most 32 characters + "." + 12 hex digits + the ending.
        const QByteArrayView rest = name.chopped(ending.size());
        // Two dots and the digits make 14 bytes at least; shorter input would break last() and
        // at() below.
        if (rest.size() < 2 + kHexDigits)
            return false;
        const QByteArrayView digits = rest.last(kHexDigits);
        return rest.at(rest.size() - kHexDigits - 1) == '.' &&
               std::all_of(digits.begin(), digits.end(), isLowerHex);
    }
    return false;
}

} // namespace ostrel
