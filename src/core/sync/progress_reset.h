#pragma once

#include "home_state.h"

namespace ostrel {

// Clears the published progress when a run ends, however it ends.
class ProgressReset {
public:
    explicit ProgressReset(DesktopHomeState& state) : m_state(state) {}
    ~ProgressReset() { m_state.setProgress(SyncProgress{}, true); }
    ProgressReset(const ProgressReset&) = delete;
    ProgressReset& operator=(const ProgressReset&) = delete;

private:
    DesktopHomeState& m_state;
};

} // namespace ostrel
