#pragma once

#include <QStringList>

class QFont;
class QWidget;

namespace ostrel {

// The font families for text whose bullets and separators must keep their Latin width: the
// installed Latin family of the design ("Arial" or its stand-in) first, then `families`. The Han
// fonts draw "•" (the password mask) and "·" (the separator of counts) full width and centred
// in an ideographic cell; a Latin family first draws them narrow in every language, and every
// other character still falls back through the language's own fonts.
QStringList latinPunctuationFamilies(const QStringList& families);

// `font` with latinPunctuationFamilies of its own families.
QFont withLatinPunctuation(const QFont& font);

// Keeps the widget's font on latinPunctuationFamilies of the application font's families, also
// when the language (and with it the application font) changes. Size and weight stay the
// widget's.
void useLatinPunctuation(QWidget* widget);

} // namespace ostrel
