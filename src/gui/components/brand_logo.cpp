#include "components/brand_logo.h"

namespace ostrel {

const QImage& brandLogo() {
    static const QImage logo(QStringLiteral(":/images/logo.png"));
    return logo;
}

} // namespace ostrel
