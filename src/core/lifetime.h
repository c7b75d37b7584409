#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QThreadPool>

#include <chrono>
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace ostrel {

class Cancellation;

// Thrown into an operation that waits through the home state once the state no longer serves
// it: disposed (the screen went away) or being destroyed. Deliberately not a std::exception,
// so that the operations' own `catch (const std::exception&)` blocks, which log failures, never
// take it; the runners at the top (runBusy, startDetached) end the operation quietly.
struct OperationEnded {};

// How long a wait serves its operation: until the state is disposed (nothing may be logged or
// drawn once the screen is gone), or until it is destroyed (the few steps that must still end
// after the screen closed, such as recording an upload the server has accepted).
enum class Until { Disposed, Destroyed };

// What a wait is for, as Lifetime::pending() counts them.
enum class WaitKind { Request, Worker, Timer, Other };

namespace lifetime_detail {

// How far the state's life has gone; shared with the waits, which may outlive the state.
struct Ends {
    bool disposed = false;
    bool destroyed = false;
    bool reached(Until until) const { return until == Until::Disposed ? disposed : destroyed; }
};

// One suspended wait. The work completes it with its outcome; the state's end resumes it
// without one. Whichever comes first resumes the awaiting coroutine; the other finds it done.
class Wait {
public:
    virtual ~Wait() = default;

    // The work has its outcome: the coroutine resumes now if it waits.
    void complete() {
        m_done = true;
        if (m_awaiting && !m_resumed) {
            m_resumed = true;
            m_awaiting.resume();
        }
    }
    // The state ended: the coroutine resumes without the outcome, which is dropped if it comes.
    void end() {
        if (m_resumed || !m_awaiting)
            return;
        m_resumed = true;
        m_ended = true;
        m_awaiting.resume();
    }

    void suspend(std::coroutine_handle<> awaiting) { m_awaiting = awaiting; }
    bool isDone() const { return m_done; }
    WaitKind kind = WaitKind::Other;
    bool isPending() const { return m_awaiting && !m_resumed; }
    bool wasEnded() const { return m_ended; }
    // Ends at dispose at once instead of at its completion (a timer: nothing else ends it soon).
    bool endsAtDispose = false;

private:
    std::coroutine_handle<> m_awaiting;
    bool m_done = false;
    bool m_resumed = false;
    bool m_ended = false;
};

template <typename T> class Outcome : public Wait {
public:
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
    std::optional<Stored> value;
    std::exception_ptr failure;
};

// Awaits the task on behalf of the wait: the task runs to its end even when the state ended the
// wait first, and then only its outcome is dropped. Touches nothing but the outcome.
template <typename T>
QCoro::Task<> deliver(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> outcome) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
            outcome->value.emplace();
        } else {
            outcome->value.emplace(co_await task);
        }
    } catch (...) {
        outcome->failure = std::current_exception();
    }
    outcome->complete();
}

} // namespace lifetime_detail

class Lifetime;

// What `co_await lifetime.wait(...)` suspends on: gives the work's result, rethrows its failure,
// or throws OperationEnded once the state's life has passed `until`.
template <typename T> class LifetimeAwaiter {
public:
    LifetimeAwaiter(Lifetime& lifetime, std::shared_ptr<lifetime_detail::Outcome<T>> outcome,
                    Until until);

    bool await_ready() const { return m_ends->reached(m_until) || m_outcome->isDone(); }
    void await_suspend(std::coroutine_handle<> awaiting);
    T await_resume() {
        if (m_outcome->wasEnded() || m_ends->reached(m_until))
            throw OperationEnded{};
        if (m_outcome->failure)
            std::rethrow_exception(m_outcome->failure);
        if constexpr (!std::is_void_v<T>)
            return std::move(*m_outcome->value);
    }

private:
    Lifetime* m_lifetime;
    std::shared_ptr<const lifetime_detail::Ends> m_ends;
    std::shared_ptr<lifetime_detail::Outcome<T>> m_outcome;
    Until m_until;
};

// The life of the home state as its operations see it. Every wait of an operation (a request, a
// worker job, a timer, a dialog, a store) goes through wait(), which ends the operation with
// OperationEnded once the state is disposed, and never resumes it after the state is gone:
// destroy(), called by the state's destructor while the state is still whole, aborts the
// requests in flight, lets the worker jobs finish, and resumes every wait still pending, so
// that each suspended operation unwinds (its scope guards run) before the state's members go.
// Lives on the user-interface thread.
class Lifetime {
public:
    Lifetime();
    ~Lifetime();
    Lifetime(const Lifetime&) = delete;
    Lifetime& operator=(const Lifetime&) = delete;

    bool reached(Until until) const { return m_ends->reached(until); }
    // Throws OperationEnded once the state's life has passed `until`: for a step that must not
    // start (a request, a worker job) after that.
    void checkServing(Until until = Until::Disposed) const {
        if (reached(until))
            throw OperationEnded{};
    }

    // The screen went away: every wait ends with OperationEnded when its work completes, a timer
    // at once.
    void dispose();
    // The state is being destroyed: requests are aborted, the pool drained, and every pending
    // wait ends now.
    void destroy();

    // Waits for a task that is already running (QCoro tasks start at once).
    template <typename T>
    LifetimeAwaiter<T> wait(QCoro::Task<T> task, Until until = Until::Disposed,
                            WaitKind kind = WaitKind::Other) {
        auto outcome = std::make_shared<lifetime_detail::Outcome<T>>();
        outcome->kind = kind;
        // Not awaited by anyone: the delivering coroutine ends by itself when the task does.
        QCoro::Task<> delivering = lifetime_detail::deliver(std::move(task), outcome);
        Q_UNUSED(delivering);
        return LifetimeAwaiter<T>(*this, std::move(outcome), until);
    }
    // Waits for `duration` on a timer; ends at dispose at once.
    LifetimeAwaiter<void> sleep(std::chrono::milliseconds duration);

    // How many waits of the kind are suspended now (for tests, which end a state while one is).
    qsizetype pending(WaitKind kind) const;

    // The worker threads of the state's jobs; drained by destroy().
    QThreadPool& pool() { return m_pool; }
    // The cancellation a request sends with: set when `run` is (the user cancelled the run) and
    // when the state is destroyed. `run` may be null.
    std::shared_ptr<Cancellation> requestCancellation(const std::shared_ptr<Cancellation>& run);

private:
    template <typename T> friend class LifetimeAwaiter;
    void add(std::shared_ptr<lifetime_detail::Wait> wait);
    // Ends the pending waits that `which` selects, one at a time: ending one may end others.
    template <typename Which> void endPending(Which which);

    std::shared_ptr<lifetime_detail::Ends> m_ends;
    std::vector<std::shared_ptr<lifetime_detail::Wait>> m_waits;
    std::shared_ptr<Cancellation> m_destroyed; // cancelled by destroy()
    QObject m_timers;                          // the context of the timers; goes with the state
    QThreadPool m_pool;
};

template <typename T>
LifetimeAwaiter<T>::LifetimeAwaiter(Lifetime& lifetime,
                                    std::shared_ptr<lifetime_detail::Outcome<T>> outcome,
                                    Until until)
    : m_lifetime(&lifetime), m_ends(lifetime.m_ends), m_outcome(std::move(outcome)),
      m_until(until) {}

template <typename T> void LifetimeAwaiter<T>::await_suspend(std::coroutine_handle<> awaiting) {
    // Not reached yet (await_ready), so the state and its lifetime still exist.
    m_outcome->suspend(awaiting);
    m_lifetime->add(m_outcome);
}

} // namespace ostrel
