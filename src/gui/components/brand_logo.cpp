#include "components/brand_logo.h"

#include <QResource>
#include <QtEndian>

namespace ostrel {

namespace {

// The logo's pixels as the build decoded them from images/logo.png (src/tools/raw_image.cpp):
// a header of width, height, bytes per line and QImage format, then the rows. Stored
// uncompressed, they are used where they lie, with no decoding at all.
QImage loadRawImage(const QString& path) {
    const QResource resource(path);
    const QByteArray bytes = resource.uncompressedData();
    constexpr qsizetype headerSize = 16;
    if (bytes.size() < headerSize)
        return {};
    const auto field = [&bytes](int index) {
        return int(qFromLittleEndian<quint32>(bytes.constData() + 4 * index));
    };
    const int width = field(0);
    const int height = field(1);
    const qsizetype bytesPerLine = field(2);
    const auto format = QImage::Format(field(3));
    if (width <= 0 || height <= 0 || format <= QImage::Format_Invalid ||
        format >= QImage::NImageFormats || bytes.size() - headerSize < bytesPerLine * height)
        return {};
    const auto* pixels = reinterpret_cast<const uchar*>(bytes.constData() + headerSize);
    QImage image(pixels, width, height, bytesPerLine, format);
    // Uncompressed resource data stays mapped for the life of the program; anything else is
    // copied out of the temporary buffer.
    if (resource.compressionAlgorithm() != QResource::NoCompression)
        image = image.copy();
    return image;
}

} // namespace

const QImage& brandLogo() {
    static const QImage logo = loadRawImage(QStringLiteral(":/images/logo.argb32"));
    return logo;
}

} // namespace ostrel
