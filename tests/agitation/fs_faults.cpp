/*
 * Makes chosen file-system calls fail according to one planned fault. armFsFault() stores the plan
 * in atomics and installs hook(), which is handed the kind of each operation: the errno it returns
 * is the failure, 0 lets the call pass. disarmFsFault() takes the hook out and reports how many
 * calls it failed. Two tables translate operations and errors to the words used in steps and back.
 */
#include "fs_faults.h"

#include <QList>

#include <atomic>
#include <cerrno>
#include <utility>

namespace ostrel::agitation {

namespace {
using localfs::Operation;

const QList<std::pair<Operation, QString>> kOperations = {
    {Operation::Open, QStringLiteral("open")},
    {Operation::Create, QStringLiteral("create")},
    {Operation::Lock, QStringLiteral("lock")},
    {Operation::Write, QStringLiteral("write")},
    {Operation::Flush, QStringLiteral("flush")},
    {Operation::Rename, QStringLiteral("rename")},
    {Operation::MakeDirectory, QStringLiteral("mkdir")},
};
const QList<std::pair<int, QString>> kErrors = {
    {ENOSPC, QStringLiteral("ENOSPC")},
    {EACCES, QStringLiteral("EACCES")},
    {ENOLCK, QStringLiteral("ENOLCK")},
    {EIO, QStringLiteral("EIO")},
};

// The plan, read by the hook on any thread.
std::atomic<int> g_operation{0};
std::atomic<int> g_error{0};
std::atomic<int> g_nth{0};
std::atomic<int> g_calls{0};
std::atomic<int> g_failed{0};

int hook(Operation operation) {
    if (int(operation) != g_operation.load())
        return 0;
    // Only calls of the planned kind get this far and are counted. With nth = 2 the first passes,
    // the second fails and the third passes again.
    const int call = ++g_calls;
    const int nth = g_nth.load();
    if (nth != 0 && call != nth)
        return 0;
    ++g_failed;
    return g_error.load();
}
} // namespace

QString operationName(Operation operation) {
    for (const auto& [kind, name] : kOperations) {
        if (kind == operation)
            return name;
    }
    return {};
}

std::optional<Operation> operationNamed(const QString& name) {
    for (const auto& [kind, text] : kOperations) {
        if (text == name)
            return kind;
    }
    return std::nullopt;
}

QString errorName(int error) {
    for (const auto& [code, name] : kErrors) {
        if (code == error)
            return name;
    }
    return QString::number(error);
}

std::optional<int> errorNamed(const QString& name) {
    for (const auto& [code, text] : kErrors) {
        if (text == name)
            return code;
    }
    return std::nullopt;
}

void armFsFault(const FsFault& fault) {
    // The plan and both counters are set before the hook goes in, so the first call it sees meets
    // a complete plan and counts as 1.
    g_operation = int(fault.operation);
    g_error = fault.error;
    g_nth = fault.nth;
    g_calls = 0;
    g_failed = 0;
    localfs::setFaultHook(hook);
}

int disarmFsFault() {
    localfs::setFaultHook(nullptr);
    return g_failed.load();
}

} // namespace ostrel::agitation
