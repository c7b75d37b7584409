#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace ostrel::fuzz {

// The fuzzer's input as `count` fields: the text up to each of the first count - 1 line breaks,
// then the rest (which may hold more line breaks). Missing fields are empty. Seeds stay
// readable: "host\nport\nlist".
inline QList<QByteArray> fields(const uint8_t* data, size_t size, int count) {
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    QList<QByteArray> result;
    qsizetype from = 0;
    for (int i = 0; i + 1 < count; ++i) {
        const qsizetype end = input.indexOf('\n', from);
        if (end < 0) {
            result.append(input.mid(from));
            from = input.size();
            continue;
        }
        result.append(input.mid(from, end - from));
        from = end + 1;
    }
    result.append(input.mid(from));
    return result;
}

// Ends the run as a finding when a property does not hold: the fuzzer keeps the input.
inline void require(bool holds, const char* property, const QString& detail = QString()) {
    if (holds)
        return;
    std::fprintf(stderr, "property broken: %s\n%s\n", property, qPrintable(detail));
    std::abort();
}

} // namespace ostrel::fuzz
