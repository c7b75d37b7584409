#pragma once

#include <QString>

namespace ostrel {

// A byte count for the account gauge, in steps of 1024: "512 B", "1.5 KB", "1.0 MB", "2.0 GB"
// (one decimal from KB on). Zero and negative counts read as bytes.
QString formatStorageBytes(qint64 bytes);

} // namespace ostrel
