#include "components/brand_logo.h"

#include <QColorSpace>
#include <QResource>
#include <QtEndian>

namespace ostrel {

namespace {

// The logo's pixels as the build decoded them from images/logo.png (src/tools/raw_image.cpp):
// a header of width, height, bytes per line, QImage format and the size of the colour space's
// ICC profile, then the rows and the profile. Stored uncompressed, the rows are used where they
// lie, with no decoding at all.
QImage loadRawImage(const QString& path) {
    const QResource resource(path);
    const QByteArray bytes = resource.uncompressedData();
    constexpr qsizetype headerSize = 20;
    if (bytes.size() < headerSize)
        return {};
    const auto field = [&bytes](int index) {
        return qsizetype(qFromLittleEndian<quint32>(bytes.constData() + 4 * index));
    };
    const int width = int(field(0));
    const int height = int(field(1));
    const qsizetype bytesPerLine = field(2);
    const auto format = QImage::Format(field(3));
    const qsizetype profileSize = field(4);
    const qsizetype pixelsSize = bytesPerLine * height;
    if (width <= 0 || height <= 0 || format <= QImage::Format_Invalid ||
        format >= QImage::NImageFormats || bytes.size() - headerSize < pixelsSize + profileSize)
        return {};
    const auto* pixels = reinterpret_cast<const uchar*>(bytes.constData() + headerSize);
    QImage image(pixels, width, height, bytesPerLine, format);
    // Uncompressed resource data stays mapped for the life of the program; anything else is
    // copied out of the temporary buffer.
    if (resource.compressionAlgorithm() != QResource::NoCompression)
        image = image.copy();
    if (profileSize > 0) {
        image.setColorSpace(
            QColorSpace::fromIccProfile(bytes.mid(headerSize + pixelsSize, profileSize)));
    }
    return image;
}

} // namespace

const QImage& brandLogo() {
    static const QImage logo = loadRawImage(QStringLiteral(":/images/logo.argb32"));
    return logo;
}

} // namespace ostrel
