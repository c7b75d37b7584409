// Folder choice: the user picks another local folder for the selected group.
#include "home_state.h"

#include <QDir>
#include <QFileInfo>

namespace ostrel {

// Starts the directory picker at the current path, or at its parent when that directory is gone. A
// chosen path goes into localFolderPath first; then the session save, the server folder, the scan,
// the remote list and the sync start follow, each awaited in turn. Without a group, a picker or a
// choice, the path stays as it was.
std::optional<QString> DesktopHomeState::folderPickerInitialDirectory() const {
    if (!localFolderPath || localFolderPath->trimmed().isEmpty())
        return std::nullopt;
    const QString path = *localFolderPath;
    if (QFileInfo(path).isDir())
        return path;
    // cleanPath drops a trailing slash first: for "/a/b/", path() would otherwise give "/a/b"
    // again instead of "/a".
    const QString parent = QFileInfo(QDir::cleanPath(path)).path();
    if (QFileInfo(parent).isDir())
        return parent;
    return std::nullopt;
}

QCoro::Task<> DesktopHomeState::pickFolder() {
    if (!groupId) {
        log(QStringLiteral("먼저 그룹을 선택해주세요."));
        co_return;
    }
    const std::shared_ptr<FolderPicker> picker = m_deps.platform.folderPicker;
    if (!picker)
        co_return;
    const std::optional<QString> initialDirectory = folderPickerInitialDirectory();
    const std::optional<QString> chosen = co_await wait(picker->pickDirectory(initialDirectory));
    if (!chosen)
        co_return;
    const QString path = *chosen;

    update([&] { localFolderPath = path; });
    co_await saveSession();
    co_await ensureRemoteSyncFolder();
    const QList<LocalFileEntry> scan = co_await scanFolder();
    co_await refreshRemoteFiles(true);
    co_await startAsyncFolderSync();
    log(QStringLiteral("로컬 폴더 변경: ") + path + QStringLiteral(" (") +
        QString::number(scan.size()) + QStringLiteral("개 파일)"));
}

} // namespace ostrel
