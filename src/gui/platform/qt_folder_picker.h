#pragma once

#include "platform/folder_picker.h"

#include <QPointer>
#include <QWidget>

namespace ostrel {

// The folder picker on Qt's file dialog, in directory mode. It uses the system's native dialog
// where Qt has one, and opens it window-modal over parent without blocking the event loop.
// Resolves to the chosen directory, or none when the dialog is cancelled or closed.
class QtFolderPicker : public FolderPicker {
public:
    explicit QtFolderPicker(QWidget* parent = nullptr);

    QCoro::Task<std::optional<QString>>
    pickDirectory(std::optional<QString> initialDirectory) override;
    // The same dialog in the mode for existing files, several at once.
    QCoro::Task<QStringList> pickFiles(std::optional<QString> initialDirectory) override;

private:
    QPointer<QWidget> m_parent;
};

} // namespace ostrel
