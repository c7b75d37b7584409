// Build tool: decodes an image once at build time and writes its pixels as they lie in memory,
// so the program draws them straight from its resources at start instead of decoding the
// image (and looking through Qt's image-format plugins) on every start:
//   ostrel_raw_image INPUT.png OUTPUT
// The output is a 16-byte header of four little-endian 32-bit numbers (width, height, bytes
// per line, QImage::Format) followed by the rows of pixels.
#include <QFile>
#include <QImage>
#include <QtEndian>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: ostrel_raw_image INPUT OUTPUT\n", stderr);
        return 2;
    }
    const QImage image(QString::fromLocal8Bit(argv[1]));
    if (image.isNull()) {
        std::fprintf(stderr, "ostrel_raw_image: cannot read %s\n", argv[1]);
        return 1;
    }
    QByteArray bytes(16, '\0');
    const quint32 header[] = {quint32(image.width()), quint32(image.height()),
                              quint32(image.bytesPerLine()), quint32(image.format())};
    for (int i = 0; i < 4; ++i)
        qToLittleEndian(header[i], bytes.data() + 4 * i);
    bytes.append(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes());
    QFile output(QString::fromLocal8Bit(argv[2]));
    if (!output.open(QIODevice::WriteOnly) || output.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "ostrel_raw_image: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
