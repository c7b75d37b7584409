#include "platform/content_encoding.h"

#include "errors.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace ostrel {

namespace {
// Past this much output, an output more than kBombRatio times the input is refused.
constexpr qint64 kBombCheckThreshold = 10 * 1024 * 1024;
constexpr qint64 kBombRatio = 40;

QByteArray inflateGzip(const QByteArray& body) {
    z_stream stream{};
    // 16 + MAX_WBITS: a gzip wrapper with the largest window.
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK)
        throw FormatError(QStringLiteral("Cannot start gzip decoding"));
    struct End {
        z_stream* stream;
        ~End() { inflateEnd(stream); }
    } end{&stream};

    QByteArray output;
    // The size the gzip trailer states (modulo 4 GiB), when it is one this decoder would accept:
    // the text is then inflated into a buffer of its own size, with room for the end of the
    // stream. Otherwise, or when it is wrong, the buffer grows geometrically and gives back
    // what it did not use: a million-file listing is tens of megabytes, held while it is read.
    qsizetype stated = 0;
    if (body.size() >= 18) {
        const auto* trailer =
            reinterpret_cast<const unsigned char*>(body.constData()) + body.size() - 4;
        stated = qsizetype(trailer[0]) | qsizetype(trailer[1]) << 8 | qsizetype(trailer[2]) << 16 |
                 qsizetype(trailer[3]) << 24;
        if (stated > std::max<qsizetype>(kBombCheckThreshold, kBombRatio * body.size()))
            stated = 0;
    }
    output.resize(stated > 0 ? stated + 1 : std::max<qsizetype>(64 * 1024, body.size() * 8));
    qsizetype written = 0;
    qsizetype consumed = 0;
    int status = Z_OK;
    while (status != Z_STREAM_END) {
        if (written == output.size())
            output.resize(output.size() * 2);
        const auto inputLeft =
            std::min<qsizetype>(body.size() - consumed, std::numeric_limits<uInt>::max());
        const auto outputLeft =
            std::min<qsizetype>(output.size() - written, std::numeric_limits<uInt>::max());
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.constData() + consumed));
        stream.avail_in = uInt(inputLeft);
        stream.next_out = reinterpret_cast<Bytef*>(output.data() + written);
        stream.avail_out = uInt(outputLeft);
        status = inflate(&stream, Z_NO_FLUSH);
        consumed += inputLeft - stream.avail_in;
        written += outputLeft - stream.avail_out;
        if (status == Z_BUF_ERROR && stream.avail_out > 0)
            throw FormatError(QStringLiteral("The gzip body ends early"));
        if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR)
            throw FormatError(QStringLiteral("The gzip body is not valid: %1")
                                  .arg(QString::fromUtf8(stream.msg ? stream.msg : "?")));
        if (written > kBombCheckThreshold &&
            written > kBombRatio * std::max<qsizetype>(consumed, 1))
            throw FormatError(QStringLiteral("The gzip body expands beyond a sensible size"));
    }
    output.truncate(written);
    if (output.capacity() - written > written / 8)
        output.squeeze();
    return output;
}
} // namespace

QByteArray decodeContent(const QByteArray& body, const QByteArray& contentEncoding) {
    const QByteArray coding = contentEncoding.trimmed().toLower();
    if (coding.isEmpty() || coding == "identity")
        return body;
    if (coding == "gzip" || coding == "x-gzip")
        return inflateGzip(body);
    throw FormatError(
        QStringLiteral("Unknown content coding: %1").arg(QString::fromLatin1(coding)));
}

} // namespace ostrel
