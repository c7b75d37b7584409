#include "platform/qt_folder_picker.h"

#include "components/dialog_result.h"

#include <QFileDialog>
#include <QPointer>

namespace ostrel {

QtFolderPicker::QtFolderPicker(QWidget* parent) : m_parent(parent) {}

QCoro::Task<std::optional<QString>>
QtFolderPicker::pickDirectory(std::optional<QString> initialDirectory) {
    QPointer<QFileDialog> dialog =
        new QFileDialog(m_parent, QString(), initialDirectory.value_or(QString()));
    dialog->setObjectName(QStringLiteral("folderPicker"));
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

} // namespace ostrel
