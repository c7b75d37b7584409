/*
 * Turns icon names into coloured pixmaps from SVG resources. Both ways in, paintIcon for direct
 * drawing and themedIcon for a QIcon, end in renderPixmap, which looks in the shared QPixmapCache
 * before it reads and renders the SVG. The colour is split on the way: its RGB part is written
 * into the SVG text and its alpha is applied as painter opacity. Sizes inside renderPixmap are
 * device pixels, while paintIcon takes logical ones and converts them.
 */
#include "components/icons.h"

#include <QFile>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
#include <QSvgRenderer>

namespace ostrel {

namespace {

// The stem names the resource file and is also part of the cache key, so two icons must not share
// one. There is no default case, which lets compilers warn when a new enumerator is not handled.
QString fileStem(IconName name) {
    switch (name) {
    case IconName::SharedFolder:
        return QStringLiteral("shared_folder");
    case IconName::ReceiptList:
        return QStringLiteral("receipt_list");
    case IconName::List:
        return QStringLiteral("list");
    case IconName::Refresh:
        return QStringLiteral("refresh");
    case IconName::ChevronDown:
        return QStringLiteral("chevron_down");
    case IconName::SubItemArrow:
        return QStringLiteral("subitem_arrow");
    case IconName::Folder:
        return QStringLiteral("folder");
    case IconName::FolderFilled:
        return QStringLiteral("folder_filled");
    case IconName::Logout:
        return QStringLiteral("logout");
    case IconName::Mail:
        return QStringLiteral("mail");
    case IconName::FolderOpen:
        return QStringLiteral("folder_open");
    case IconName::Sync:
        return QStringLiteral("sync");
    case IconName::CloudDownload:
        return QStringLiteral("cloud_download");
    case IconName::CloudOff:
        return QStringLiteral("cloud_off");
    case IconName::Delete:
        return QStringLiteral("delete");
    case IconName::Clear:
        return QStringLiteral("clear");
    case IconName::UploadFolder:
        return QStringLiteral("upload_folder");
    case IconName::UploadFile:
        return QStringLiteral("upload_file");
    case IconName::DownloadDone:
        return QStringLiteral("download_done");
    case IconName::File:
        return QStringLiteral("file");
    case IconName::Check:
        return QStringLiteral("check");
    }
    // Reached only by a value that is none of the enumerators.
    return QStringLiteral("file");
}

// The SVG text with its drawing colour filled in; opacity is applied when painting.
QByteArray coloredSvg(IconName name, const QColor& color) {
    QFile file(iconResourcePath(name));
    if (!file.open(QIODevice::ReadOnly)) {
        // Empty data gives the renderer nothing to draw, and the pixmap stays transparent.
        return {};
    }
    QByteArray svg = file.readAll();
    // HexRgb leaves the alpha out; writing it here as well would apply it twice. Parts of an SVG
    // that do not use currentColor keep their own colour.
    svg.replace("currentColor", color.name(QColor::HexRgb).toLatin1());
    return svg;
}

// A pixmap of the icon with the given device-pixel size and ratio, cached by all four.
QPixmap renderPixmap(IconName name, const QColor& color, const QSize& pixelSize, qreal ratio) {
    // An empty size gives a null pixmap, which paintIcon checks for.
    if (pixelSize.isEmpty()) {
        return {};
    }
    // The key holds the colour with its alpha, because the opacity is baked into the pixels.
    // Refresh in opaque #336699 at 32 x 32 and ratio 2 gives
    // "ostrel-icon:refresh:#ff336699:32x32@2".
    const QString key = QStringLiteral("ostrel-icon:%1:%2:%3x%4@%5")
                            .arg(fileStem(name), color.name(QColor::HexArgb))
                            .arg(pixelSize.width())
                            .arg(pixelSize.height())
                            .arg(ratio);
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap)) {
        return pixmap;
    }
    pixmap = QPixmap(pixelSize);
    // A new QPixmap has undefined content, so it is cleared before the icon is drawn over it.
    pixmap.fill(Qt::transparent);
    QSvgRenderer renderer(coloredSvg(name, color));
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(color.alphaF());
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(pixelSize)));
    // Painting has to end before the pixmap is changed and copied into the cache.
    painter.end();
    // Set after rendering, so that the SVG is drawn in plain device pixels; from here on a 32
    // pixel pixmap with ratio 2 counts as 16 wide.
    pixmap.setDevicePixelRatio(ratio);
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

// Lets a QIcon draw from the SVG on demand instead of holding fixed pixmaps. It stores only the
// name and two colours, so copies are cheap and share the rendered results through the cache.
class ThemedIconEngine : public QIconEngine {
public:
    ThemedIconEngine(IconName name, QColor color, QColor disabledColor)
        : m_name(name), m_color(color), m_disabledColor(disabledColor) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        paintIcon(*painter, rect, m_name, colorFor(mode));
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override {
        // The size is taken as device pixels with ratio 1.0, unlike paint, which reads the ratio
        // from the painter's device.
        return renderPixmap(m_name, colorFor(mode), size, 1.0);
    }

    // An SVG can be rendered at any size, so the requested one is granted as it is.
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }

    QIconEngine* clone() const override {
        return new ThemedIconEngine(m_name, m_color, m_disabledColor);
    }

    QString key() const override { return QStringLiteral("ostrel-themed-icon"); }

private:
    QColor colorFor(QIcon::Mode mode) const {
        // Active and Selected use the normal colour; only Disabled differs.
        return mode == QIcon::Disabled ? m_disabledColor : m_color;
    }

    IconName m_name;
    QColor m_color;
    QColor m_disabledColor;
};

} // namespace

QString iconResourcePath(IconName name) {
    return QStringLiteral(":/icons/") + fileStem(name) + QStringLiteral(".svg");
}

void paintIcon(QPainter& painter, const QRectF& rect, IconName name, const QColor& color) {
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // A 16 x 16 rect becomes 32 x 32 pixels at ratio 2 and 24 x 24 at 1.5.
    const QSize pixelSize = (rect.size() * ratio).toSize();
    const QPixmap pixmap = renderPixmap(name, color, pixelSize, ratio);
    if (pixmap.isNull()) {
        return;
    }
    // Only the corner is passed: the pixmap's own ratio brings it back to the logical size of rect
    // without scaling it again.
    painter.drawPixmap(rect.topLeft(), pixmap);
}

QIcon themedIcon(IconName name, const QColor& color, const QColor& disabledColor) {
    // The QIcon takes ownership of the engine.
    return QIcon(new ThemedIconEngine(name, color, disabledColor));
}

} // namespace ostrel
