// Build tool: decodes an image once at build time and writes its pixels as they lie in memory,
// so the program draws them straight from its resources at start instead of decoding the
// image (and looking through Qt's image-format plugins) on every start:
//   ostrel_raw_image INPUT.png OUTPUT
// The output is a 20-byte header of five little-endian 32-bit numbers (width, height, bytes
// per line, QImage::Format, size of the colour space's ICC profile) followed by the rows of
// pixels and the ICC profile.
#include <QColorSpace>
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
    const QByteArray profile =
        image.colorSpace().isValid() ? image.colorSpace().iccProfile() : QByteArray();
    QByteArray bytes(20, '\0');
    const quint32 header[] = {quint32(image.width()), quint32(image.height()),
                              quint32(image.bytesPerLine()), quint32(image.format()),
                              quint32(profile.size())};
    for (int i = 0; i < 5; ++i)
        qToLittleEndian(header[i], bytes.data() + 4 * i);
    bytes.append(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes());
    bytes.append(profile);
    QFile output(QString::fromLocal8Bit(argv[2]));
    if (!output.open(QIODevice::WriteOnly) || output.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "ostrel_raw_image: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
