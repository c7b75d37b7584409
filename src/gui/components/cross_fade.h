#pragma once

#include <QPointer>
#include <QWidget>

#include <chrono>

namespace ostrel {

// Softens a change of the whole look of a window (its theme after a change of language): the
// window as it looks now is laid over it as a picture, which then fades out over `duration`,
// showing the new look underneath. The picture lets every press through and is deleted when
// the fade ends. Returns the picture, or null when the window is not shown.
QWidget* crossFadeFromCurrentLook(QWidget* window, std::chrono::milliseconds duration);

} // namespace ostrel
