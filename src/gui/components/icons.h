#pragma once

#include <QColor>
#include <QIcon>
#include <QRectF>

class QPainter;

namespace ostrel {

// The interface's one icon set: line drawings on a 24 x 24 grid, shipped as SVG resources
// (":/icons/<name>.svg") and drawn in any colour.
enum class IconName {
    SharedFolder,
    ReceiptList,
    List,
    Refresh,
    ChevronDown,
    SubItemArrow,
    Folder,
    FolderFilled,
    Logout,
    Mail,
    FolderOpen,
    Sync,
    CloudDownload,
    CloudOff,
    Delete,
    Clear,
    UploadFolder,
    UploadFile,
    DownloadDone,
    File,
    Check,
};

// The resource path of an icon.
QString iconResourcePath(IconName name);

// Draws the icon into rect in color, rendered at the device's pixel ratio so it stays crisp.
void paintIcon(QPainter& painter, const QRectF& rect, IconName name, const QColor& color);

// The icon as a QIcon for buttons: drawn in color, in disabledColor while the button is
// disabled, re-rendered for every requested size and pixel ratio.
QIcon themedIcon(IconName name, const QColor& color, const QColor& disabledColor);

} // namespace ostrel
