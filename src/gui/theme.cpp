/*
 * Builds the application's look for a locale: colours and metrics, fonts, a Qt palette and one
 * style sheet. buildAppTheme fills a single AppTheme in stages, and the order matters, because the
 * palette and the sheet are computed last from the values already stored in it. Fonts take two
 * steps: the locale's language picks an ordered list of design names, which is then mapped onto
 * families that QFontDatabase reports as installed. Colours reach the sheet as text through
 * styleSheetColor, which keeps their opacity. The results are plain values, so a change of locale
 * means building a new theme.
 */
#include "theme.h"

#include "localization/app_locale.h"

#include <QFontDatabase>
#include <QtMath>

namespace ostrel {

namespace {

// The fallback lists and the comparisons in installedCandidates share these constants. A design
// name added to a fallback list without its own branch there is looked up under its own spelling
// only.
const QString notoSansKr = QStringLiteral("NotoSansKR");
const QString notoSansJp = QStringLiteral("NotoSansJP");
const QString notoSansSc = QStringLiteral("NotoSansSC");
const QString arial = QStringLiteral("Arial");

// Installed families that carry a design font, most faithful first. Debian's fonts-noto-cjk
// installs the CJK families; the per-language releases of Noto carry the shorter names.
QStringList installedCandidates(const QString& designName) {
    if (designName == notoSansKr) {
        return {QStringLiteral("Noto Sans CJK KR"), QStringLiteral("Noto Sans KR")};
    }
    if (designName == notoSansJp) {
        return {QStringLiteral("Noto Sans CJK JP"), QStringLiteral("Noto Sans JP")};
    }
    if (designName == notoSansSc) {
        return {QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Sans SC")};
    }
    if (designName == arial) {
        return {arial, QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")};
    }
    return {designName};
}

QString css(const QColor& color) {
    return styleSheetColor(color);
}

// Takes the colour by value, so the theme's own colour keeps its opacity. The alpha is a fraction
// from 0 to 1 and replaces the old one rather than multiplying it.
QColor withAlpha(QColor color, qreal alpha) {
    color.setAlphaF(alpha);
    return color;
}

// Reads the theme while buildAppTheme is still filling it, so the base colours and the card border
// must be set before the call. A colour left unset would go into the palette as an invalid QColor.
QPalette buildPalette(const AppTheme& theme) {
    const QColor white(Qt::white);
    const QColor disabledText = withAlpha(theme.text, 0.38);
    QPalette palette;
    palette.setColor(QPalette::Window, theme.background);
    palette.setColor(QPalette::WindowText, theme.text);
    palette.setColor(QPalette::Base, white);
    palette.setColor(QPalette::AlternateBase, theme.highestContainer);
    palette.setColor(QPalette::Text, theme.text);
    palette.setColor(QPalette::Button, white);
    palette.setColor(QPalette::ButtonText, theme.text);
    palette.setColor(QPalette::BrightText, white);
    palette.setColor(QPalette::Highlight, theme.accent);
    palette.setColor(QPalette::HighlightedText, white);
    palette.setColor(QPalette::Link, theme.accent);
    palette.setColor(QPalette::LinkVisited, theme.secondary);
    palette.setColor(QPalette::ToolTipBase, theme.text);
    palette.setColor(QPalette::ToolTipText, white);
    palette.setColor(QPalette::PlaceholderText, withAlpha(theme.text, 0.6));
    palette.setColor(QPalette::Light, white);
    palette.setColor(QPalette::Midlight, theme.highestContainer);
    palette.setColor(QPalette::Mid, theme.card.border);
    // darker(130) divides the colour's HSV value by 1.3: the outline's brightest channel, 221,
    // comes down to 170, with hue and saturation kept.
    palette.setColor(QPalette::Dark, theme.card.border.darker(130));
    palette.setColor(QPalette::Shadow, withAlpha(theme.text, 0.3));
    // setColor without a group writes the role for all groups, so these disabled overrides have to
    // follow the general assignments; placed earlier, they would be overwritten.
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(QPalette::Disabled, role, disabledText);
    }
    return palette;
}

// The one style sheet of the application. Screens pick a look through object names and
// dynamic properties only: QPushButton[variant="primary" | "secondary" | "text"],
// QFrame[card="true"], QWidget#topBar, QFrame#languageSelector.
QString buildStyleSheet(const AppTheme& t) {
    const QString white = css(Qt::white);
    const QString disabledText = css(withAlpha(t.text, 0.38));
    const QString disabledFill = css(withAlpha(t.text, 0.12));
    // Style sheet borders are whole pixels: the focused border is rounded up so that it stays
    // heavier than the resting one, and the padding shrinks by the border so the text inside
    // does not move when the field takes the focus.
    const int inputBorder = qCeil(t.input.borderWidth);
    // With the theme's widths, the resting border of 1.0 stays 1 and the focused 1.4 becomes 2.
    // Rounding to the nearest pixel would make both 1 and lose the difference.
    const int focusedBorder = qCeil(t.input.focusedBorderWidth);
    const QString scrollHandle = css(withAlpha(t.text, 0.25));
    const QString scrollHandleHover = css(withAlpha(t.text, 0.4));

    QString sheet;
    // The first arg call replaces %1 to %9 in one pass and the second fills the lowest markers
    // left, %10 and %11. Keep the numbering free of gaps, since arguments go to markers in
    // ascending order and a missing number would shift the later ones. With a padding of 14, the
    // resting field has 1 + 13 pixels and the focused one 2 + 12, so the text starts 14 pixels in
    // both times.
    sheet +=
        QStringLiteral(R"(
QLineEdit {
    background: %1;
    color: %2;
    border: %3px solid %4;
    border-radius: %5px;
    padding: %6px;
    selection-background-color: %7;
    selection-color: %1;
}
QLineEdit:focus {
    border: %8px solid %9;
    padding: %10px;
}
QLineEdit:disabled {
    color: %11;
}
)")
            .arg(css(t.input.fill), css(t.text), QString::number(inputBorder), css(t.input.border),
                 QString::number(t.input.radius), QString::number(t.input.padding - inputBorder),
                 css(t.accent), QString::number(focusedBorder), css(t.input.focusedBorder))
            .arg(QString::number(t.input.padding - focusedBorder), disabledText);

    // Rule order counts here: an attribute and a pseudo-state weigh the same in a selector, so of
    // QPushButton[variant="secondary"] and QPushButton:focus the later one wins. The focus rules
    // are therefore appended after the variants, and the secondary button, which has no focus rule
    // of its own, takes the general one. Sizes balance too: 1 + 8 and 1 + 16 pixels at rest
    // against 2 + 7 and 2 + 15 in focus, and for the text variant 4 and 8 against 2 + 2 and 2 + 6.
    sheet += QStringLiteral(R"(
QPushButton {
    background: %1;
    color: %2;
    border: 1px solid %3;
    border-radius: 10px;
    padding: 8px 16px;
}
QPushButton:hover {
    background: %4;
}
QPushButton:pressed {
    background: %5;
}
QPushButton:disabled {
    color: %6;
    background: %7;
    border-color: transparent;
}
QPushButton[variant="primary"] {
    background: %8;
    color: %1;
    border: 1px solid %8;
}
QPushButton[variant="primary"]:hover {
    background: %9;
    border-color: %9;
}
QPushButton[variant="primary"]:pressed {
    background: %10;
    border-color: %10;
}
QPushButton[variant="primary"]:disabled {
    color: %6;
    background: %7;
    border-color: transparent;
}
QPushButton[variant="secondary"] {
    background: %4;
    color: %11;
    border: 1px solid %4;
}
QPushButton[variant="secondary"]:hover {
    background: %5;
    border-color: %5;
}
QPushButton[variant="secondary"]:disabled {
    color: %6;
    background: %7;
    border-color: transparent;
}
QPushButton[variant="text"] {
    background: transparent;
    color: %8;
    border: none;
    padding: 4px 8px;
}
QPushButton[variant="text"]:hover {
    background: %4;
}
QPushButton[variant="text"]:disabled {
    color: %6;
    background: transparent;
}
)")
                 .arg(white, css(t.accent), css(t.card.border), css(t.highestContainer),
                      css(t.highestContainer.darker(108)), disabledText, disabledFill,
                      css(t.accent), css(t.accent.darker(115)))
                 .arg(css(t.accent.darker(130)), css(t.secondary));

    // Keyboard focus on a button: a thicker border in place of the thin one, with the padding
    // reduced by as much, so the button keeps its size.
    sheet += QStringLiteral(R"(
QPushButton:focus {
    border: 2px solid %1;
    padding: 7px 15px;
}
QPushButton[variant="primary"]:focus {
    border: 2px solid %2;
    padding: 7px 15px;
}
QPushButton[variant="text"]:focus {
    border: 2px solid %1;
    padding: 2px 6px;
}
)")
                 .arg(css(t.accent), css(t.secondary));

    // Inside the language selector the frame draws the fill and border, and the combo box is
    // stripped of its own. The object name makes that rule more specific than QComboBox:focus, so
    // its border stays off in focus as well. Setting combobox-popup to 0 asks the style for a list
    // popup instead of a menu-like one.
    sheet += QStringLiteral(R"(
QComboBox {
    background: %1;
    color: %2;
    border: 1px solid %3;
    border-radius: 8px;
    padding: 4px 10px;
}
QComboBox:focus, QComboBox:on {
    border-color: %4;
}
QComboBox:disabled {
    color: %5;
}
QComboBox QAbstractItemView {
    background: %1;
    color: %2;
    border: 1px solid %3;
    outline: 0;
    selection-background-color: %6;
    selection-color: %2;
}
QFrame#languageSelector {
    background: %1;
    border: 1px solid %3;
    border-radius: 8px;
}
QFrame#languageSelector QComboBox {
    background: transparent;
    border: none;
    padding: 0px 8px;
    combobox-popup: 0;
}
)")
                 .arg(white, css(t.text), css(t.card.border), css(t.accent), disabledText,
                      css(t.highestContainer));

    // The top bar's height goes into both min-height and max-height through %8, which fixes it at
    // that value. The arguments must keep the order of the markers, as nothing but position links
    // them.
    sheet += QStringLiteral(R"(
QFrame[card="true"] {
    background: %1;
    border: %2px solid %3;
    border-radius: %4px;
    margin: %5px;
}
QWidget#topBar {
    background: %6;
    color: %7;
    min-height: %8px;
    max-height: %8px;
}
)")
                 .arg(css(t.card.color), QString::number(t.card.borderWidth), css(t.card.border),
                      QString::number(t.card.radius), QString::number(t.card.margin),
                      css(t.topBar.background), css(t.topBar.foreground),
                      QString::number(t.topBar.height));

    // A bar 10 pixels thick with a margin of 2 on each side leaves 6 for the handle, so a radius
    // of 3 gives it round ends; change these three together. The zero-sized add-line and sub-line
    // rules remove the arrow buttons, and the 32-pixel minimum keeps the handle easy to grab in
    // long content.
    sheet += QStringLiteral(R"(
QScrollBar:vertical {
    background: transparent;
    width: 10px;
    margin: 2px;
}
QScrollBar:horizontal {
    background: transparent;
    height: 10px;
    margin: 2px;
}
QScrollBar::handle:vertical {
    background: %1;
    border-radius: 3px;
    min-height: 32px;
}
QScrollBar::handle:horizontal {
    background: %1;
    border-radius: 3px;
    min-width: 32px;
}
QScrollBar::handle:hover {
    background: %2;
}
QScrollBar::add-line, QScrollBar::sub-line {
    width: 0px;
    height: 0px;
    border: none;
}
QScrollBar::add-page, QScrollBar::sub-page {
    background: transparent;
}
QToolTip {
    background: %3;
    color: %4;
    border: none;
    padding: 6px 8px;
}
QCheckBox {
    color: %3;
    spacing: 8px;
}
QCheckBox:disabled {
    color: %5;
}
)")
                 .arg(scrollHandle, scrollHandleHover, css(t.text), white, disabledText);
    return sheet;
}

} // namespace

QStringList fontFallbackForLocale(const std::optional<QLocale>& locale) {
    // Without a locale the code is empty, matches neither comparison and falls through to the list
    // that starts with Korean.
    const QString code = locale ? languageCode(*locale) : QString();
    if (code == u"ja") {
        return {notoSansJp, notoSansKr, notoSansSc, arial};
    }
    if (code == u"zh") {
        return {notoSansSc, notoSansKr, notoSansJp, arial};
    }
    return {notoSansKr, notoSansJp, notoSansSc, arial};
}

QString fontFamilyForLocale(const std::optional<QLocale>& locale) {
    // first() needs a list that is not empty; each branch of fontFallbackForLocale returns four
    // names.
    return fontFallbackForLocale(locale).first();
}

// Resolves each name in turn: an installed candidate, then for Arial the system's general font,
// then the name itself. With only Noto Sans CJK KR and DejaVu Sans installed, the Korean list
// becomes Noto Sans CJK KR, NotoSansJP, NotoSansSC, DejaVu Sans.
QStringList systemFontFamilies(const QStringList& designNames) {
    const QStringList installed = QFontDatabase::families();
    QStringList families;
    for (const QString& designName : designNames) {
        QString family;
        for (const QString& candidate : installedCandidates(designName)) {
            // indexOf compares whole names with case, and the break below keeps the first
            // candidate that is installed, so the order in installedCandidates is the order of
            // preference.
            const qsizetype index = installed.indexOf(candidate);
            if (index >= 0) {
                family = installed.at(index);
                break;
            }
        }
        if (family.isEmpty() && designName == arial) {
            family = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
        }
        if (family.isEmpty()) {
            family = designName;
        }
        // Two design names can resolve to one family, for instance when the system's general font
        // is already listed. The earlier place is kept, so the result may be shorter than the
        // input.
        if (!families.contains(family)) {
            families.append(family);
        }
    }
    return families;
}

QColor platformSurface() {
    return QColor::fromRgbF(1.0f, 1.0f, 1.0f, 0.92f);
}

// Works on a copy, leaving the theme's default font as it is. The size must be above zero, because
// QFont ignores other pixel sizes with a warning.
QFont AppTheme::fontOfSize(int pixelSize, QFont::Weight weight) const {
    QFont sized = font;
    sized.setPixelSize(pixelSize);
    sized.setWeight(weight);
    return sized;
}

AppTheme buildAppTheme(const std::optional<QLocale>& locale) {
    AppTheme theme;
    theme.accent = QColor(0x0F, 0x76, 0x6E);
    theme.secondary = QColor(0x13, 0x4E, 0x4A);
    theme.text = QColor(0x0F, 0x17, 0x2A);
    theme.background = QColor(0xF5, 0xF5, 0xF7);
    theme.surface = platformSurface();
    theme.highestContainer = QColor(0xEE, 0xF5, 0xF2);

    const QColor outline(0xDD, 0xD8, 0xCE);
    // These three initialisers are positional and follow the member order in the header: for the
    // card, colour, radius 10, border width 1, border colour and margin 0. Reordering the members
    // there would silently swap numbers here.
    theme.card = {theme.surface, 10, 1, outline, 0};
    theme.input = {QColor(Qt::white), 14, 10, 1.0, outline, 1.4, theme.accent};
    theme.topBar = {theme.background, theme.text, 46, false};

    theme.fontFallback = fontFallbackForLocale(locale);
    // The fallback list has to be stored first, as the installed families are derived from it and
    // then handed to the default font.
    theme.fontFamilies = systemFontFamilies(theme.fontFallback);
    theme.font.setFamilies(theme.fontFamilies);
    theme.font.setPixelSize(theme.typeScale.bodyMedium);

    // Both builders read the finished theme, so a colour or metric changed after this point would
    // not reach the palette or the sheet.
    theme.palette = buildPalette(theme);
    theme.styleSheet = buildStyleSheet(theme);
    return theme;
}

QString styleSheetColor(const QColor& color) {
    // The hex form has no alpha, so only fully opaque colours may use it. Others are written with
    // alpha as an integer from 0 to 255, not as a fraction: white at 92 % ends in about 235.
    if (color.alpha() == 255)
        return color.name(QColor::HexRgb);
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alpha());
}

} // namespace ostrel
