#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

namespace ostrel {

// The native folder picker. Resolves to the chosen directory, or none when cancelled.
class FolderPicker {
public:
    virtual ~FolderPicker() = default;
    virtual QCoro::Task<std::optional<QString>>
    pickDirectory(std::optional<QString> initialDirectory) = 0;
    // The native file picker for one or more existing files. Resolves to their absolute paths,
    // or an empty list when cancelled. A picker without one chooses nothing.
    virtual QCoro::Task<QStringList> pickFiles(std::optional<QString> initialDirectory) {
        Q_UNUSED(initialDirectory);
        co_return QStringList{};
    }
};

} // namespace ostrel
