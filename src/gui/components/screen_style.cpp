/*
 * Turns the theme's palette into the colours, style sheet and fonts the screens share.
 * ScreenColors::fromPalette is the one mapping from palette roles to colours; screenStyleSheet and
 * ScreenColors::of both go through it, so styled widgets and those that paint themselves agree.
 * setTextStyle acts on the widget directly, while setMuted only leaves a mark that a rule of the
 * sheet matches.
 */
#include "components/screen_style.h"

#include "theme.h"

#include <QPalette>
#include <QWidget>

namespace ostrel {

namespace {
QString css(const QColor& color) {
    return styleSheetColor(color);
}

// A colour mixed over white, so secondary texts stay opaque grey on any surface.
QColor overWhite(const QColor& color) {
    // Black at alpha 0.5 gives 0 * 0.5 + 0.5 = 0.5 in each channel, a mid grey; alpha 0 gives
    // white. The result is opaque because fromRgbF defaults alpha to 1.
    const qreal a = color.alphaF();
    return QColor::fromRgbF(float(color.redF() * a + (1 - a)), float(color.greenF() * a + (1 - a)),
                            float(color.blueF() * a + (1 - a)));
}
} // namespace

ScreenColors ScreenColors::fromPalette(const QPalette& palette) {
    ScreenColors colors;
    colors.accent = palette.color(QPalette::Highlight);
    colors.secondary = palette.color(QPalette::LinkVisited);
    colors.text = palette.color(QPalette::Text);
    colors.muted = overWhite(palette.color(QPalette::PlaceholderText));
    colors.border = palette.color(QPalette::Mid);
    colors.tint = palette.color(QPalette::AlternateBase);
    colors.surface = palette.color(QPalette::Base);
    // Names the Disabled group outright, so an enabled widget can get this colour too; the other
    // roles come from the palette's current group.
    colors.disabled = overWhite(palette.color(QPalette::Disabled, QPalette::Text));
    return colors;
}

ScreenColors ScreenColors::of(const QWidget* widget) {
    return fromPalette(widget->palette());
}

// The colours are written into the text as values, so the sheet must be built again when the
// palette changes.
QString screenStyleSheet(const QPalette& palette) {
    const ScreenColors c = ScreenColors::fromPalette(palette);
    // Rules with a # match by objectName, so renaming a widget silently drops its look. %1 to %6
    // follow the order of the arguments below; a new colour goes at the end.
    QString sheet = QStringLiteral(R"(
QLabel[tone="muted"] { color: %1; }
QScrollArea#railScroll, QScrollArea#activityLogList,
QScrollArea#railScroll > QWidget#qt_scrollarea_viewport,
QScrollArea#activityLogList > QWidget#qt_scrollarea_viewport,
QWidget#railScrollContent, QWidget#activityLogContent {
    background: transparent;
}
QFrame#storageSummaryRow {
    background: %2;
    border: 1px solid %3;
    border-radius: 8px;
}
QFrame#summaryDivider, QFrame#railDivider, QFrame#logDivider {
    background: %3;
    border: none;
}
QLabel#keyringNotice {
    background: %2;
    border-bottom: 1px solid %3;
    padding: 10px 24px;
}
QFrame#inlineInfo {
    background: %2;
    border: none;
    border-radius: 8px;
}
QListView#localFileList {
    background: %4;
    border: 1px solid %3;
    border-radius: 8px;
    outline: 0;
}
QListView#localFileList:focus {
    border: 1px solid %5;
}
QProgressBar#syncProgress {
    background: %2;
    border: none;
    border-radius: 3px;
    min-height: 6px;
    max-height: 6px;
}
QProgressBar#syncProgress::chunk {
    background: %5;
    border-radius: 3px;
}
QLineEdit#pathField, QLineEdit#pathField:focus {
    background: transparent;
    border: none;
    padding: 0px;
    color: %6;
}
QLineEdit#pathField:focus {
    background: %2;
}
)")
                        .arg(css(c.muted), css(c.tint), css(c.border), css(c.surface),
                             css(c.accent), css(c.text));
    return sheet;
}

void setTextStyle(QWidget* widget, int pixelSize, QFont::Weight weight) {
    // Starting from a fresh QFont leaves only size and weight set explicitly, so the family is
    // still inherited.
    QFont font;
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    widget->setFont(font);
}

void setMuted(QWidget* widget) {
    // Matched by the QLabel[tone="muted"] rule, so it greys labels only. Set it before the widget
    // is first styled: Qt does not re-evaluate property selectors when a property changes.
    widget->setProperty("tone", QStringLiteral("muted"));
}

} // namespace ostrel
