#pragma once

#include "home_state.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <memory>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>

namespace ostrel {

namespace off_thread_detail {
template <typename Result> struct Outcome {
    std::optional<Result> result;
    std::exception_ptr failure;
};
} // namespace off_thread_detail

// Runs work() on a thread of `pool` and gives its result, or throws here what it threw: for work
// that would hold up the window, such as reading a large answer. work must own what it uses
// and touch no state of the window's thread; it may be move-only, and so may its result. The
// client's one way off the window's thread; operations reach it through
// DesktopHomeState::offThread.
template <typename Work>
auto runOffThread(QThreadPool& pool, Work work) -> QCoro::Task<std::invoke_result_t<Work&>> {
    using Result = std::invoke_result_t<Work&>;
    using Carried = std::shared_ptr<off_thread_detail::Outcome<Result>>;
    // The outcome travels in a shared pointer: a future hands its result out by copy.
    auto guarded = [work = std::move(work)]() mutable {
        auto outcome = std::make_shared<off_thread_detail::Outcome<Result>>();
        try {
            outcome->result.emplace(work());
        } catch (...) {
            // Carried back as a value: an exception does not cross the thread by itself.
            outcome->failure = std::current_exception();
        }
        return outcome;
    };
    QFuture<Carried> running = QtConcurrent::run(&pool, std::move(guarded));
    const Carried outcome = co_await running;
    if (outcome->failure)
        std::rethrow_exception(outcome->failure);
    co_return std::move(*outcome->result);
}

template <typename Work>
QCoro::Task<std::invoke_result_t<Work&>> DesktopHomeState::offThread(Work work) {
    m_lifetime.checkServing();
    QCoro::Task<std::invoke_result_t<Work&>> running =
        runOffThread(m_lifetime.pool(), std::move(work));
    co_return co_await m_lifetime.wait(std::move(running), Until::Disposed, WaitKind::Worker);
}

// Drops the given containers on a worker thread. Freeing a million paths and signatures takes
// most of a second, which must not be spent on the window's thread; the containers' last
// references go with the task, which the pool deletes on its own thread when it has run.
template <typename... Containers> void releaseOffThread(Containers&&... containers) {
    QThreadPool::globalInstance()->start(
        [held = std::make_tuple(std::forward<Containers>(containers)...)]() {});
}

} // namespace ostrel
