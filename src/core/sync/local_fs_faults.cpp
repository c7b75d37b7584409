/*
 * Holds one process-wide fault hook and turns its non-zero answer into errno and a true result.
 */
#include "sync/local_fs_faults.h"

#include <atomic>
#include <cerrno>

namespace ostrel::localfs {

namespace {
std::atomic<FaultHook> g_hook{nullptr};
} // namespace

void setFaultHook(FaultHook hook) {
    g_hook.store(hook);
}

bool failsByInjection(Operation operation) {
    // Read once, so that a hook removed meanwhile cannot become null between the test and the
    // call.
    const FaultHook hook = g_hook.load(std::memory_order_relaxed);
    if (!hook)
        return false;
    const int error = hook(operation);
    if (error == 0)
        return false;
    errno = error;
    return true;
}

} // namespace ostrel::localfs
