#pragma once

class QApplication;

namespace ostrel {

struct AppTheme;

// Gives every widget of the application the desktop look and the theme: the Fusion style (the
// same controls on every system, and the base the style sheet is written for), the palette, the
// font of the locale and the style sheet. Call it at start and again whenever the locale in
// effect changes; widgets already shown take the new look at once.
void wrapPlatformDesign(QApplication& app, const AppTheme& theme);

} // namespace ostrel
