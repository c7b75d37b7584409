#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace ostrel {

// The native folder picker. Resolves to the chosen directory, or none when cancelled.
class FolderPicker {
public:
    virtual ~FolderPicker() = default;
    virtual QCoro::Task<std::optional<QString>>
    pickDirectory(std::optional<QString> initialDirectory) = 0;
};

} // namespace ostrel
