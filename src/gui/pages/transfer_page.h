#pragma once

#include "home_state.h"

#include <QLineEdit>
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
class QVariantAnimation;

namespace ostrel {

class AppLocale;
class AppStrings;
class EllipsisLabel;
class InfoRow;
class InlineInfo;
class LocalFileListModel;
class LocalFileListView;
class Panel;
class StorageSummaryRow;

// A byte count as the shared-folder page shows it, with 1024 as the step and a point as the
// decimal separator in every language: "1023 B", "1.5 KB", "1024.0 MB", "1.00 GB" (one decimal
// for KB and MB, two for GB).
QString formatBytes(qint64 bytes);

// The one-line, language-neutral progress text of a running sync or download, such as
// "3 / 12 · 4.2 MB / 18.0 MB · docs/report.pdf"; parts that are not known yet are left out.
QString formatSyncProgress(const SyncProgress& progress);

// A box that files can be dropped on from the desktop, and a button that asks for a file chooser
// from the keyboard (it takes the focus and draws a ring while it has it). Its look follows
// setActive(): thin neutral border, white, upload icon while idle; thicker accent border, tinted,
// "done" icon while files are dragged over it; changes are animated over 160 ms.
class FileDropArea : public QWidget {
    Q_OBJECT

public:
    static constexpr int kHeight = 220;
    static constexpr int kAnimationMs = 160;

    explicit FileDropArea(QWidget* parent = nullptr);

    void setActive(bool active);
    bool isActive() const { return m_active; }
    void setTexts(const QString& message, const QString& path);
    QLabel* messageLabel() const { return m_message; }
    EllipsisLabel* pathLabel() const { return m_path; }
    QVariantAnimation* animation() const { return m_animation; }
    // 0 idle ... 1 active, as drawn now.
    qreal lookProgress() const { return m_progress; }

    // The absolute paths of the local files a drag carries (folders included; the import skips
    // them), or nothing when it carries no local file.
    static QStringList localPaths(const QMimeData* mime);

signals:
    void dragActiveChanged(bool active);
    void filesDropped(const QStringList& paths);
    // Enter, Return or Space with the focus on the area: the keyboard asks to choose files.
    void browseRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    bool m_active = false;
    qreal m_progress = 0;
    QVariantAnimation* m_animation;
    QLabel* m_message;
    EllipsisLabel* m_path;
};

// The account usage bar: the used share in the accent colour on a neutral track.
class UsageBar : public QWidget {
    Q_OBJECT

public:
    explicit UsageBar(QWidget* parent = nullptr);
    void setFraction(double fraction);
    double fraction() const { return m_fraction; }
    QSize sizeHint() const override { return {200, 8}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_fraction = 0;
};

// A selectable one-line path. While it does not have the focus and the path is too long, the
// start is cut with an ellipsis so that the folder's own name stays visible; with the focus it
// scrolls and selects like any read-only field.
class PathField : public QLineEdit {
    Q_OBJECT

public:
    explicit PathField(QWidget* parent = nullptr);
    bool isElided() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The panels lay side by side from an available width of 980, stacked below.
class TransferPanels : public QWidget {
    Q_OBJECT

public:
    static constexpr int kSideBySideWidth = 980;

    TransferPanels(QWidget* first, QWidget* second, QWidget* parent = nullptr);
    bool isSideBySide() const { return m_sideBySide; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void arrange(int width);

    QBoxLayout* m_layout;
    QWidget* m_first;
    QWidget* m_second;
    bool m_sideBySide = false;
};

// The shared-folder page: the add-files panel with its drop area and the local-folder panel
// with the folder, the storage figures, the commands, the sync progress and the file list.
//
// Commands and their enabling: change folder (a group is selected; also while an operation
// runs) calls pickFolder directly; sync now, download and clean server (not busy; clean server
// also needs a role that may clean) and delete selected (not busy, selection not empty) run
// through runBusy; clear selection (shown while the selection is not empty) is enabled while not
// busy. state and appLocale must outlive the page.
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
    InlineInfo* workflowInfo() const { return m_workflow; }
    PathField* folderPathField() const { return m_pathField; }
    EllipsisLabel* statusLabel() const { return m_status; }
    StorageSummaryRow* storageSummary() const { return m_summary; }
    InfoRow* accountRow() const { return m_accountRow; }
    UsageBar* usageBar() const { return m_usageBar; }
    QPushButton* changeFolderButton() const { return m_changeFolder; }
    QPushButton* syncButton() const { return m_sync; }
    QPushButton* downloadButton() const { return m_download; }
    QPushButton* cleanServerButton() const { return m_cleanServer; }
    QPushButton* deleteSelectedButton() const { return m_deleteSelected; }
    QPushButton* clearSelectionButton() const { return m_clearSelection; }
    QWidget* progressBox() const { return m_progressBox; }
    QProgressBar* progressBar() const { return m_progressBar; }
    EllipsisLabel* progressLabel() const { return m_progressLabel; }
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
    QWidget* m_progressBox = nullptr;
    QProgressBar* m_progressBar = nullptr;
    EllipsisLabel* m_progressLabel = nullptr;
    QLabel* m_fileCount = nullptr;
    QStackedWidget* m_listStack = nullptr;
    LocalFileListModel* m_model = nullptr;
    LocalFileListView* m_list = nullptr;
    QLabel* m_empty = nullptr;

    // What the file list was last drawn from, to skip work when nothing it shows changed.
    quint64 m_filesRevision = 0;
    QList<LocalFileEntry> m_files;
    QList<RemoteFileEntry> m_remoteFiles;
    std::optional<qint64> m_memberId;
    bool m_filesDrawn = false;
};

} // namespace ostrel
