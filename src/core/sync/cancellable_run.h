#pragma once

#include "cancellation.h"
#include "home_state.h"

#include <memory>

namespace ostrel {

// Makes a sync-now or download run cancellable for as long as it lives, however it ends.
class CancellableRun {
public:
    explicit CancellableRun(DesktopHomeState& state)
        : m_state(state), m_cancellation(state.startCancellableRun()) {}
    ~CancellableRun() { m_state.finishCancellableRun(); }
    CancellableRun(const CancellableRun&) = delete;
    CancellableRun& operator=(const CancellableRun&) = delete;

    const std::shared_ptr<Cancellation>& cancellation() const { return m_cancellation; }
    bool isCancelled() const { return m_cancellation->isCancelled(); }

private:
    DesktopHomeState& m_state;
    std::shared_ptr<Cancellation> m_cancellation;
};

} // namespace ostrel
