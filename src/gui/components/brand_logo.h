#pragma once

#include <QImage>

namespace ostrel {

// The application logo, read from the resources once for the whole program: the title bar,
// the sign-in page and the rail draw it. The build decodes it, so the start-up does not.
const QImage& brandLogo();

} // namespace ostrel
