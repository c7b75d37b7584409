#pragma once

#include <QImage>

namespace ostrel {

// The application logo, decoded from the resources once for the whole program: the title bar,
// the sign-in page and the rail draw it, and decoding it is a visible part of the start-up.
const QImage& brandLogo();

} // namespace ostrel
