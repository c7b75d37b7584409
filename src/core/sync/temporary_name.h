#pragma once

#include <QByteArrayView>
#include <QString>

namespace ostrel {

// What a temporary file of the client is for; each kind has its own ending, so a leftover
// shows what left it.
enum class TemporaryKind {
    Download, // a file being received from the server
    Import,   // a dropped file being copied into the folder
    Replace,  // the new content of a file replaced whole (the manifest)
};

// The name of a new temporary file beside `name` in the same directory: hidden, and not taken
// by any other file in practice: "." + the first 32 characters of name + "." + 12 random hex
// digits + ".ostrel-download", ".ostrel-import" or ".ostrel-tmp". At most 32 characters of
// the name keep the temporary name within the system's limit for a name even where the
// target's name is close to it.
QString temporarySiblingName(const QString& name, TemporaryKind kind);

// True when a name as the file system spells it (one component, no "/") has the form of
// temporarySiblingName: the client's own temporary file, never a file of the folder.
bool isTemporarySiblingName(QByteArrayView name);

} // namespace ostrel
