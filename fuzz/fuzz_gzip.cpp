// Decoding of a body by its Content-Encoding. The first byte picks the case (modulo 8):
//   0 to 3: the rest as a received body, under one of several codings: decoded, it is never a
//      bomb (over 10 MiB and over 40 times its input);
//   4, 5: the rest compressed at some level: it decodes to itself;
//   6: the same cut short: refused, never taken as the whole body;
//   7: the rest repeated to up to 12 MiB: decodes to itself unless the bomb rule refuses it,
//      which it never does for an output of 10 MiB or less.
#include "errors.h"
#include "fuzz_input.h"
#include "platform/content_encoding.h"

#include <zlib.h>

#include <array>

using namespace ostrel;

namespace {
constexpr qsizetype kBombThreshold = 10 * 1024 * 1024;
constexpr qsizetype kBombRatio = 40;

QByteArray gzip(const QByteArray& content, int level) {
    z_stream stream{};
    if (deflateInit2(&stream, level, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        std::abort();
    QByteArray out(qsizetype(deflateBound(&stream, uLong(content.size()))), Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.constData()));
    stream.avail_in = uInt(content.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END)
        std::abort();
    out.truncate(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return out;
}

std::optional<QByteArray> decoded(const QByteArray& body, const QByteArray& coding) {
    try {
        return decodeContent(body, coding);
    } catch (const FormatError&) {
        return std::nullopt;
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    const int choice = data[0];
    const int detail = data[1];
    const QByteArray rest(reinterpret_cast<const char*>(data + 2), qsizetype(size - 2));

    switch (choice % 8) {
    case 0:
    case 1:
    case 2:
    case 3: {
        static const std::array<QByteArray, 8> codings = {
            "gzip", "x-gzip", " GZip ", "", "identity", "deflate", "br", "gzip, gzip"};
        const QByteArray& coding = codings[size_t(detail) % codings.size()];
        const std::optional<QByteArray> out = decoded(rest, coding);
        if (out && out->size() > kBombThreshold)
            fuzz::require(out->size() <= kBombRatio * std::max<qsizetype>(rest.size(), 1),
                          "a decoded body is never a bomb");
        if (coding.isEmpty() || coding == "identity")
            fuzz::require(out == rest, "a body without coding is passed on unchanged");
        if (coding == "deflate" || coding == "br" || coding == "gzip, gzip")
            fuzz::require(!out, "an unknown coding is refused");
        break;
    }
    case 4:
    case 5:
        fuzz::require(decoded(gzip(rest, detail % 10), "gzip") == rest,
                      "a compressed body decodes to itself");
        break;
    case 6: {
        const QByteArray whole = gzip(rest, detail % 10);
        const QByteArray cut = whole.left(whole.size() * (detail % 128) / 128);
        fuzz::require(!decoded(cut, "gzip"), "a body cut short is refused");
        break;
    }
    case 7: {
        if (rest.isEmpty())
            break;
        const qsizetype length = qsizetype(detail + 1) * 48 * 1024; // 48 KiB to 12 MiB
        QByteArray content = rest;
        while (content.size() < length)
            content += content;
        content.truncate(length);
        const std::optional<QByteArray> out = decoded(gzip(content, 1), "gzip");
        if (out)
            fuzz::require(*out == content, "a compressed body decodes to itself");
        else
            fuzz::require(length > kBombThreshold, "an output of 10 MiB or less is never a bomb");
        break;
    }
    }
    return 0;
}
