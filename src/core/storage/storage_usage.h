#pragma once

#include <QString>

namespace ostrel {

// A byte count in steps of 1024, as the folder page shows it: "512 B", "1.5 KB", "1.0 MB",
// "2.00 GB": one decimal for KB and MB, two for GB. Zero and negative counts read as bytes.
QString formatBytes(qint64 bytes);

// The same as the account gauge shows it, with one decimal for GB too: "2.0 GB".
QString formatStorageBytes(qint64 bytes);

} // namespace ostrel
