#pragma once

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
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

// Runs work() on a worker thread and gives its result, or throws here what it threw: for work
// that would hold up the window, such as reading a large answer. work must own what it uses
// and touch no state of the window's thread.
template <typename Work> auto runOffThread(Work work) -> QCoro::Task<std::invoke_result_t<Work&>> {
    using Result = std::invoke_result_t<Work&>;
    auto guarded = [work = std::move(work)] {
        off_thread_detail::Outcome<Result> outcome;
        try {
            outcome.result.emplace(work());
        } catch (...) {
            // Carried back as a value: an exception does not cross the thread by itself.
            outcome.failure = std::current_exception();
        }
        return outcome;
    };
    QFuture<off_thread_detail::Outcome<Result>> running = QtConcurrent::run(std::move(guarded));
    off_thread_detail::Outcome<Result> outcome = co_await running;
    if (outcome.failure)
        std::rethrow_exception(outcome.failure);
    co_return std::move(*outcome.result);
}

// Drops the given containers on a worker thread. Freeing a million paths and signatures takes
// most of a second, which must not be spent on the window's thread; the containers' last
// references go with the task, which the pool deletes on its own thread when it has run.
template <typename... Containers> void releaseOffThread(Containers&&... containers) {
    QThreadPool::globalInstance()->start(
        [held = std::make_tuple(std::forward<Containers>(containers)...)]() {});
}

} // namespace ostrel
