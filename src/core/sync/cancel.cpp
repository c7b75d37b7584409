// Cancel of a long run: the page's cancel command and Escape call cancelRun(); the run holds
// the cancellation and hands it to each request it sends.
#include "cancellation.h"
#include "home_state.h"

namespace ostrel {

void DesktopHomeState::cancelRun() {
    if (m_runCancellation)
        m_runCancellation->cancel();
}

std::shared_ptr<Cancellation> DesktopHomeState::startCancellableRun() {
    m_runCancellation = std::make_shared<Cancellation>();
    if (mounted)
        update([&] { cancellable = true; });
    else
        cancellable = true;
    return m_runCancellation;
}

void DesktopHomeState::finishCancellableRun() {
    m_runCancellation.reset();
    if (mounted)
        update([&] { cancellable = false; });
    else
        cancellable = false;
}

} // namespace ostrel
