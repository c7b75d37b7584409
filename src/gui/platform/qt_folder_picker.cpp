/*
 * Runs a Qt file dialog as a coroutine, for one directory or for several files. Both methods set
 * up a dialog, await its result, read the selection and then schedule the dialog's deletion.
 * Cancelling gives no directory or an empty list.
 */
#include "platform/qt_folder_picker.h"

#include "components/dialog_result.h"

#include <QDir>
#include <QFileDialog>
#include <QPointer>

namespace ostrel {

QtFolderPicker::QtFolderPicker(QWidget* parent) : m_parent(parent) {}

QCoro::Task<std::optional<QString>>
QtFolderPicker::pickDirectory(std::optional<QString> initialDirectory) {
    // The guarded pointer turns null if the dialog is destroyed during the wait, for instance
    // along with its parent, so it is tested again after the co_await.
    QPointer<QFileDialog> dialog =
        new QFileDialog(m_parent, QString(), initialDirectory.value_or(QString()));
    dialog->setObjectName(QStringLiteral("folderPicker"));
    // The dialog must outlive its closing, since the selection is read from it afterwards.
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);

    const int result = co_await dialogResult(dialog);
    std::optional<QString> chosen;
    if (dialog && result == QDialog::Accepted) {
        const QStringList selected = dialog->selectedFiles();
        if (!selected.isEmpty() && !selected.first().isEmpty()) {
            chosen = selected.first();
        }
    }
    if (dialog) {
        dialog->deleteLater();
    }
    co_return chosen;
}

QCoro::Task<QStringList> QtFolderPicker::pickFiles(std::optional<QString> initialDirectory) {
    QPointer<QFileDialog> dialog =
        new QFileDialog(m_parent, QString(), initialDirectory.value_or(QDir::homePath()));
    dialog->setObjectName(QStringLiteral("filePicker"));
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);

    const int result = co_await dialogResult(dialog);
    QStringList chosen;
    if (dialog && result == QDialog::Accepted) {
        // Empty paths are dropped, so an accepted dialog can still give an empty list.
        for (const QString& path : dialog->selectedFiles()) {
            if (!path.isEmpty())
                chosen.append(path);
        }
    }
    if (dialog) {
        dialog->deleteLater();
    }
    co_return chosen;
}

} // namespace ostrel
