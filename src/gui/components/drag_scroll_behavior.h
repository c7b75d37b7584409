#pragma once

class QAbstractScrollArea;

namespace ostrel {

// Lets a list be scrolled by dragging it with the mouse (and with a pen or a finger, which Qt
// delivers as mouse presses), besides the wheel and the trackpad. A drag that starts on a
// label's selectable text selects that text instead (and a double click there selects a word), so
// a line can be selected and copied; a drag that starts anywhere else scrolls.
class DesktopDragScrollBehavior {
public:
    static void apply(QAbstractScrollArea* area);
};

} // namespace ostrel
