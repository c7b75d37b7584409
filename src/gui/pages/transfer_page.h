#pragma once

#include "home_state.h"

#include <QList>
#include <QString>
#include <QWidget>

class QBoxLayout;
class QLabel;
class QMimeData;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QShortcut;
class QTimer;
class QVariantAnimation;

namespace ostrel {

class AppLocale;
class AppStrings;
class EllipsisLabel;
class FileDropArea;
class InfoRow;
class InlineInfo;
class LocalFileListModel;
class LocalFileListView;
class Panel;
class PathField;
class StorageSummaryRow;
class ToggleSwitch;
class TransferPanels;
class UsageBar;

// The one-line, language-neutral progress text of a running sync or download, such as
// "3 / 12 · 4.2 MB / 18.0 MB · docs/report.pdf"; parts that are not known yet are left out.
QString formatSyncProgress(const SyncProgress& progress);

// A duration in whole seconds as the progress line shows it: "45 s", "3 min 20 s" below ten
// minutes, "12 min", "1 h 5 min" (in the catalogue's language).
QString formatDuration(const AppStrings& strings, qint64 seconds);

// The rate and time left of a transfer in the catalogue's language, with the page's byte texts:
// "Speed 1.2 MB/s · Time left 3 min 20 s"; each value "—" while unknown.
QString formatTransferEstimate(const AppStrings& strings, const TransferEstimate& estimate);

// The shared-folder page: the add-files panel with its drop area and the local-folder panel
// with the folder, the storage figures, the commands, the sync progress and the file list.
//
// Commands and their enabling: change folder (a group is selected; also while an operation
// runs) calls pickFolder directly; sync now, download and clean server (not busy; clean server
// also needs a role that may clean) and delete selected (not busy, selection not empty) run
// through runBusy; clear selection (shown while the selection is not empty) is enabled while not
// busy. The switch below the commands keeps the selected group's folder in step automatically
// (setAutoSyncEnabled); it is enabled while a group is selected. Beside each other under it, the
// program's own settings of the mode: notifications of automatic runs and start at login. While a
// sync or download runs, the progress line shows a cancel command, and Escape anywhere in the page
// does the same. state and appLocale must outlive the page.
class DesktopTransferPage : public QWidget {
    Q_OBJECT

public:
    DesktopTransferPage(DesktopHomeState& state, AppLocale& appLocale, QWidget* parent = nullptr);

    void render();

    TransferPanels* panels() const { return m_panels; }
    QScrollArea* scrollArea() const { return m_scroll; }
    Panel* addFilesPanel() const { return m_addPanel; }
    Panel* folderPanel() const { return m_folderPanel; }
    FileDropArea* dropArea() const { return m_dropArea; }
    PathField* folderPathField() const { return m_pathField; }
    StorageSummaryRow* storageSummary() const { return m_summary; }
    InfoRow* accountRow() const { return m_accountRow; }
    UsageBar* usageBar() const { return m_usageBar; }
    QPushButton* changeFolderButton() const { return m_changeFolder; }
    QPushButton* syncButton() const { return m_sync; }
    QPushButton* downloadButton() const { return m_download; }
    QPushButton* cleanServerButton() const { return m_cleanServer; }
    QPushButton* deleteSelectedButton() const { return m_deleteSelected; }
    QPushButton* clearSelectionButton() const { return m_clearSelection; }
    ToggleSwitch* autoSyncSwitch() const { return m_autoSync; }
    ToggleSwitch* notificationsSwitch() const { return m_notifications; }
    ToggleSwitch* startAtLoginSwitch() const { return m_startAtLogin; }
    QWidget* progressBox() const { return m_progressBox; }
    QProgressBar* progressBar() const { return m_progressBar; }
    EllipsisLabel* progressLabel() const { return m_progressLabel; }
    QLabel* estimateLabel() const { return m_estimateLabel; }
    QPushButton* cancelButton() const { return m_cancel; }
    QLabel* fileCountLabel() const { return m_fileCount; }
    LocalFileListModel* fileModel() const { return m_model; }
    LocalFileListView* fileList() const { return m_list; }
    QLabel* emptyLabel() const { return m_empty; }

private:
    QWidget* buildAddFilesPanel();
    // The local-folder panel.
    QWidget* buildFolderPanel();
    void renderFiles();
    void renderProgress();

    DesktopHomeState& m_state;
    AppLocale& m_appLocale;
    QScrollArea* m_scroll = nullptr;
    TransferPanels* m_panels = nullptr;
    Panel* m_addPanel = nullptr;
    Panel* m_folderPanel = nullptr;
    FileDropArea* m_dropArea = nullptr;
    InlineInfo* m_workflow = nullptr;
    PathField* m_pathField = nullptr;
    EllipsisLabel* m_status = nullptr;
    StorageSummaryRow* m_summary = nullptr;
    InfoRow* m_accountRow = nullptr;
    UsageBar* m_usageBar = nullptr;
    QPushButton* m_changeFolder = nullptr;
    QPushButton* m_sync = nullptr;
    QPushButton* m_download = nullptr;
    QPushButton* m_cleanServer = nullptr;
    QPushButton* m_deleteSelected = nullptr;
    QPushButton* m_clearSelection = nullptr;
    ToggleSwitch* m_autoSync = nullptr;
    ToggleSwitch* m_notifications = nullptr;
    ToggleSwitch* m_startAtLogin = nullptr;
    QWidget* m_progressBox = nullptr;
    QProgressBar* m_progressBar = nullptr;
    EllipsisLabel* m_progressLabel = nullptr;
    QLabel* m_estimateLabel = nullptr;
    QPushButton* m_cancel = nullptr;
    QTimer* m_progressTick = nullptr; // redraws the estimate while no byte moves
    QShortcut* m_escape = nullptr;    // enabled only while a run can be cancelled
    QLabel* m_fileCount = nullptr;
    QStackedWidget* m_listStack = nullptr;
    LocalFileListModel* m_model = nullptr;
    LocalFileListView* m_list = nullptr;
    QLabel* m_empty = nullptr;

    // What the file list was last drawn from, to skip work when nothing it shows changed.
    quint64 m_filesRevision = 0;
    QList<LocalFileEntry> m_files;
    quint64 m_remoteFilesRevision = 0;
    bool m_filesDrawn = false;
};

} // namespace ostrel
