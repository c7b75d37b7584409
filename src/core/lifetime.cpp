#include "lifetime.h"

#include "cancellation.h"

#include <QTimer>

#include <algorithm>

namespace ostrel {

Lifetime::Lifetime()
    : m_ends(std::make_shared<lifetime_detail::Ends>()),
      m_destroyed(std::make_shared<Cancellation>()) {}

Lifetime::~Lifetime() {
    destroy();
}

void Lifetime::add(std::shared_ptr<lifetime_detail::Wait> wait) {
    // The waits already resumed are dropped here: few are pending at any time.
    std::erase_if(m_waits, [](const auto& held) { return !held->isPending(); });
    m_waits.push_back(std::move(wait));
}

template <typename Which> void Lifetime::endPending(Which which) {
    for (;;) {
        const auto found = std::find_if(m_waits.cbegin(), m_waits.cend(), [&](const auto& held) {
            return held->isPending() && which(*held);
        });
        if (found == m_waits.cend())
            break;
        // Held here while its coroutine unwinds, which may drop the other references.
        const std::shared_ptr<lifetime_detail::Wait> wait = *found;
        wait->end();
    }
    std::erase_if(m_waits, [](const auto& held) { return !held->isPending(); });
}

void Lifetime::dispose() {
    if (m_ends->disposed)
        return;
    m_ends->disposed = true;
    endPending([](const lifetime_detail::Wait& wait) { return wait.endsAtDispose; });
}

void Lifetime::destroy() {
    if (m_ends->destroyed)
        return;
    m_ends->disposed = true;
    m_ends->destroyed = true;
    // Requests in flight are aborted; their transfers stop touching anything of the operations.
    m_destroyed->cancel();
    // Worker jobs own what they touch: they finish, and their results are dropped.
    m_pool.waitForDone();
    endPending([](const lifetime_detail::Wait&) { return true; });
}

LifetimeAwaiter<void> Lifetime::sleep(std::chrono::milliseconds duration) {
    auto outcome = std::make_shared<lifetime_detail::Outcome<void>>();
    outcome->endsAtDispose = true;
    outcome->kind = WaitKind::Timer;
    // A timer that fires after the wait ended finds it done; one still pending when the state
    // goes is dropped with its context.
    QTimer::singleShot(duration, &m_timers, [weak = std::weak_ptr(outcome)] {
        if (const auto held = weak.lock()) {
            held->value.emplace();
            held->complete();
        }
    });
    return LifetimeAwaiter<void>(*this, std::move(outcome), Until::Disposed);
}

qsizetype Lifetime::pending(WaitKind kind) const {
    return std::count_if(m_waits.cbegin(), m_waits.cend(), [kind](const auto& held) {
        return held->isPending() && held->kind == kind;
    });
}

std::shared_ptr<Cancellation>
Lifetime::requestCancellation(const std::shared_ptr<Cancellation>& run) {
    auto cancellation = std::make_shared<Cancellation>();
    QObject::connect(m_destroyed.get(), &Cancellation::cancelled, cancellation.get(),
                     &Cancellation::cancel);
    if (run) {
        QObject::connect(run.get(), &Cancellation::cancelled, cancellation.get(),
                         &Cancellation::cancel);
        if (run->isCancelled())
            cancellation->cancel();
    }
    return cancellation;
}

} // namespace ostrel
