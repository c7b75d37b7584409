#pragma once

#include <QColor>
#include <QFont>
#include <QLocale>
#include <QPalette>
#include <QString>
#include <QStringList>

#include <optional>

namespace ostrel {

// The font list of a locale's language: the family first, then the fallback order.
// Korean and every other language (and no locale) start with Korean; Japanese and Chinese
// start with their own font. The names are the design names ("NotoSansKR", ..., "Arial").
QStringList fontFallbackForLocale(const std::optional<QLocale>& locale);

// The first entry of fontFallbackForLocale.
QString fontFamilyForLocale(const std::optional<QLocale>& locale);

// Maps design font names onto families installed on this system, keeping their order:
// "NotoSansKR" -> "Noto Sans CJK KR", "NotoSansJP" -> "Noto Sans CJK JP", "NotoSansSC" ->
// "Noto Sans CJK SC" (Debian's fonts-noto-cjk), "Arial" -> Arial or the system's sans family.
// A name with no installed family is kept as it is, so Qt's own fallback still applies.
// Needs a QGuiApplication.
QStringList systemFontFamilies(const QStringList& designNames);

// The surface colour: white at 92 % opacity.
QColor platformSurface();

// A colour as the style sheet parser reads it, with its opacity when not opaque.
QString styleSheetColor(const QColor& color);

// The light theme of the application: every colour and metric, the palette, the default font
// and the style sheet that applies them to widgets.
struct AppTheme {
    QColor accent;
    QColor secondary;
    QColor text;
    QColor background;
    QColor surface;
    QColor highestContainer;

    struct Card {
        QColor color;
        int radius = 0;
        int borderWidth = 0;
        QColor border;
        int margin = 0;
    } card;

    struct Input {
        QColor fill;
        int padding = 0;
        int radius = 0;
        qreal borderWidth = 0;
        QColor border;
        qreal focusedBorderWidth = 0;
        QColor focusedBorder;
    } input;

    struct TopBar {
        QColor background;
        QColor foreground;
        int height = 0;
        bool shadow = false;
    } topBar;

    // Pixel sizes of the type scale; pixel sizes keep texts at the sizes the screens give,
    // whatever text-scale (DPI) setting the system has.
    struct TypeScale {
        int displayLarge = 57;
        int displayMedium = 45;
        int displaySmall = 36;
        int headlineLarge = 32;
        int headlineMedium = 28;
        int headlineSmall = 24;
        int titleLarge = 22;
        int titleMedium = 16;
        int titleSmall = 14;
        int bodyLarge = 16;
        int bodyMedium = 14;
        int bodySmall = 12;
        int labelLarge = 14;
        int labelMedium = 12;
        int labelSmall = 11;
    } typeScale;

    // The design font names of the locale and the installed families they map to, in order.
    QStringList fontFallback;
    QStringList fontFamilies;

    // The default font (families of the locale, body size in pixels), palette and style sheet.
    QFont font;
    QPalette palette;
    QString styleSheet;

    // The default font at another pixel size and weight, same families.
    QFont fontOfSize(int pixelSize, QFont::Weight weight = QFont::Normal) const;
};

// The theme for a locale (none: the fonts of "any other language"). Needs a QGuiApplication.
AppTheme buildAppTheme(const std::optional<QLocale>& locale);

} // namespace ostrel
