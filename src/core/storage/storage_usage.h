#pragma once

#include <QString>

namespace ostrel {

// A byte count in steps of 1024: "512 B", "1.5 KB", "1.0 MB", "2.0 GB": one decimal for KB and
// MB, gigabyteDecimals for GB (the account gauge shows one, the folder page two). Zero and
// negative counts read as bytes.
QString formatStorageBytes(qint64 bytes, int gigabyteDecimals = 1);

} // namespace ostrel
