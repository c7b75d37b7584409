#pragma once

#include "lifetime.h"

#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <exception>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace ostrel::test {

// Runs a coroutine to its end in a nested event loop and returns its result, rethrowing its
// failure (QCoro::waitFor would swallow it and never return). An operation that the state ended
// (disposed or destroyed meanwhile) counts as finished, with a default result. Gives up after
// `limit`.
template <typename T>
T runTask(QCoro::Task<T> task, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    QEventLoop loop;
    bool done = false;
    bool ended = false;
    std::exception_ptr failure;
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> result{};
    auto run = [&]() -> QCoro::Task<> {
        try {
            if constexpr (std::is_void_v<T>)
                co_await task;
            else
                result.emplace(co_await task);
        } catch (const OperationEnded&) {
            ended = true;
        } catch (...) {
            failure = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    QCoro::Task<> runner = run();
    if (!done) {
        QTimer::singleShot(limit, &loop, [&] { loop.quit(); });
        loop.exec();
    }
    if (!done)
        throw std::runtime_error("coroutine did not finish in time");
    if (failure)
        std::rethrow_exception(failure);
    if constexpr (std::is_void_v<T>) {
        Q_UNUSED(ended);
    } else {
        if (ended)
            return T{};
        return std::move(*result);
    }
}

} // namespace ostrel::test
