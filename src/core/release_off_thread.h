#pragma once

#include <QThreadPool>

#include <tuple>
#include <utility>

namespace ostrel {

// Drops the given containers on a worker thread. Freeing a million paths and signatures takes
// most of a second, which must not be spent on the window's thread; the containers' last
// references go with the task, which the pool deletes on its own thread when it has run.
template <typename... Containers> void releaseOffThread(Containers&&... containers) {
    QThreadPool::globalInstance()->start(
        [held = std::make_tuple(std::forward<Containers>(containers)...)]() {});
}

} // namespace ostrel
