#include "components/platform_design.h"

#include "theme.h"

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>

namespace ostrel {

namespace {
// Marks the application once its style is set: with a style sheet active, style() answers the
// style sheet's wrapper, so the style's own name no longer tells.
constexpr char styledProperty[] = "ostrelPlatformDesign";
} // namespace

void wrapPlatformDesign(QApplication& app, const AppTheme& theme) {
    if (!app.property(styledProperty).toBool()) {
        if (QStyle* style = QStyleFactory::create(QStringLiteral("Fusion"))) {
            app.setStyle(style);
        }
        app.setProperty(styledProperty, true);
    }
    app.setPalette(theme.palette);
    app.setFont(theme.font);
    app.setStyleSheet(theme.styleSheet);
}

} // namespace ostrel
