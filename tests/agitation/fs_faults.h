#pragma once

#include "sync/local_fs_faults.h"

#include <QString>

#include <optional>

namespace ostrel::agitation {

// A file-system error planned for the client's next command, injected through the seam's
// fault hook: the n-th call of one kind fails with the given errno (n = 0: every call).
struct FsFault {
    localfs::Operation operation = localfs::Operation::Write;
    int error = 0;
    int nth = 0;
};

QString operationName(localfs::Operation operation);
std::optional<localfs::Operation> operationNamed(const QString& name);
QString errorName(int error); // "ENOSPC"
std::optional<int> errorNamed(const QString& name);

// Installs the hook for the plan; calls of other kinds pass. One plan at a time, process-wide.
void armFsFault(const FsFault& fault);
// Removes the hook; how many calls it failed.
int disarmFsFault();

} // namespace ostrel::agitation
