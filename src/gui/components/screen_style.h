#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QPalette;
class QWidget;

namespace ostrel {

// The colours the screens paint with, read from the theme's palette: accent (Highlight), text,
// muted grey for secondary lines, the outline, the tint of selected rows and info boxes, the
// surface, and the colour of disabled content.
struct ScreenColors {
    QColor accent;
    QColor secondary;
    QColor text;
    QColor muted;
    QColor border;
    QColor tint;
    QColor surface;
    QColor disabled;

    static ScreenColors fromPalette(const QPalette& palette);
    static ScreenColors of(const QWidget* widget);
};

// The style sheet rules of the signed-in screens (panels, rows, lists, progress, focus looks),
// built from the theme's palette; the page shell applies it on top of the application's.
QString screenStyleSheet(const QPalette& palette);

// Sets a widget's text size (pixels) and weight; the font family stays the locale's.
void setTextStyle(QWidget* widget, int pixelSize, QFont::Weight weight = QFont::Normal);

// Marks a label as secondary text (grey).
void setMuted(QWidget* widget);

} // namespace ostrel
