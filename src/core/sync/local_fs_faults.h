#pragma once

// A test-only way to make calls of the file-system seam (local_fs.h) fail as the system would:
// a full disk, a refused permission, a file system without locks. The program never sets it.
namespace ostrel::localfs {

// The kinds of call a fault can be injected into.
enum class Operation {
    Open,          // a file opened for reading
    Create,        // a temporary file created
    Lock,          // a temporary file locked (or tested for a lock by the sweep)
    Write,         // bytes written to a file
    Flush,         // a file's content flushed to disk
    Rename,        // a file given another name (also placed without replacing)
    MakeDirectory, // a directory created
};

// Asked before each such call, on whatever thread makes it: 0 lets the call run, any other
// value is the errno the call then fails with, without being made. Must be thread-safe.
using FaultHook = int (*)(Operation);

// Installs the hook (nullptr removes it). Set it while no operation runs.
void setFaultHook(FaultHook hook);

// For the seam itself: true, with errno set, when the hook fails this call.
bool failsByInjection(Operation operation);

} // namespace ostrel::localfs
