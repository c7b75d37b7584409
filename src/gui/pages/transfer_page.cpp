/*
 * Builds the page for adding files and for the local folder, and keeps it in step with
 * DesktopHomeState. Data runs in a circle: a click, drop or toggle calls the state, and the
 * state's signals run render() or renderProgress(), which copy its values into the widgets.
 * render() covers the whole page and ends with renderFiles() and renderProgress(); progress
 * signals and a one-second timer run renderProgress() alone. The widgets are made once in the
 * constructor, and both panels must exist before the first render(). The format functions turn
 * durations, rates and progress into the text shown.
 */
#include "pages/transfer_page.h"

#include "components/accessibility.h"
#include "components/ellipsis_label.h"
#include "components/flow_layout.h"
#include "components/icons.h"
#include "components/info_row.h"
#include "components/inline_info.h"
#include "components/latin_punctuation.h"
#include "components/panel.h"
#include "components/screen_style.h"
#include "components/storage_ring.h"
#include "components/storage_summary_row.h"
#include "components/toggle_switch.h"
#include "localization/app_locale.h"
#include "localization/app_strings.h"
#include "off_thread.h"
#include "pages/file_drop_area.h"
#include "pages/local_file_list_model.h"
#include "pages/local_file_list_view.h"
#include "pages/page_shell.h"
#include "pages/path_field.h"
#include "pages/transfer_panels.h"
#include "pages/usage_bar.h"
#include "storage/storage_usage.h"

#include <QAccessible>
#include <QBoxLayout>
#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QUrl>
#include <QVariantAnimation>

#include <algorithm>

namespace ostrel {

namespace {

constexpr int kFileListHeight = 220;
constexpr int kButtonIconSize = 16;

// The button comes without text, because render() or renderProgress() sets it in the current
// language. Tab focus only means that a click leaves the keyboard focus where it was. Both name
// and variant are read as Latin-1, so they must stay within it.
QPushButton* commandButton(const char* name, const char* variant, IconName icon,
                           const QColor& iconColor, const QColor& disabledColor, QWidget* parent) {
    auto* button = new QPushButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setProperty("variant", QString::fromLatin1(variant));
    button->setFocusPolicy(Qt::TabFocus);
    button->setCursor(Qt::PointingHandCursor);
    button->setIcon(themedIcon(icon, iconColor, disabledColor));
    button->setIconSize(QSize(kButtonIconSize, kButtonIconSize));
    return button;
}

// For buttons whose visible text also serves a screen reader. The cancel button does not use this:
// renderProgress() gives it a different accessible name.
void setButtonText(QPushButton* button, const QString& text) {
    button->setText(text);
    button->setAccessibleName(text);
}

// Counts on this page end in "개" in every language.
QString withCount(const QString& bytes, qint64 count) {
    // For example, "1.5 MB" and 3 give "1.5 MB · 3개".
    return bytes + QStringLiteral(" · ") + QString::number(count) + QStringLiteral("개");
}

} // namespace

// Picks the coarsest form that still tells enough, and treats a negative duration as 0. 59 stays
// in seconds, 599 becomes 9 minutes 59 seconds, and 601 becomes 11 minutes. The hour test uses the
// rounded minutes, so 3540 seconds are still 59 minutes while 3541 round up to 60 and show as 1
// hour 0 minutes, never as 60 minutes.
QString formatDuration(const AppStrings& strings, qint64 seconds) {
    seconds = std::max<qint64>(0, seconds);
    if (seconds < 60) {
        return strings.seconds(seconds);
    }
    if (seconds < 600) {
        return strings.minutesSeconds(seconds / 60, seconds % 60);
    }
    // Above ten minutes the seconds are noise: whole minutes, rounded up.
    const qint64 minutes = (seconds + 59) / 60;
    if (minutes < 60) {
        return strings.minutes(minutes);
    }
    return strings.hoursMinutes(minutes / 60, minutes % 60);
}

// The rate and the time left are checked separately, so one can be known while the other shows a
// dash. Both parts are always present, which keeps the shape of the line the same as estimates
// come and go.
QString formatTransferEstimate(const AppStrings& strings, const TransferEstimate& estimate) {
    const QString unknown = QStringLiteral("—");
    const QString rate = estimate.bytesPerSecond
                             ? strings.perSecond(formatBytes(*estimate.bytesPerSecond))
                             : unknown;
    const QString left =
        estimate.secondsLeft ? formatDuration(strings, *estimate.secondsLeft) : unknown;
    return strings.transferRate(rate) + QStringLiteral(" · ") + strings.timeLeft(left);
}

// Collects only the parts that are known and joins them at the end, so a missing part leaves no
// stray separator. 3 of 10 files with no byte total and the path a/b.txt give "3 / 10 · a/b.txt";
// with no file total either, the bare count 3 stands in front. With nothing known the result is
// empty.
QString formatSyncProgress(const SyncProgress& progress) {
    QStringList parts;
    if (progress.filesTotal > 0) {
        parts.append(QString::number(progress.filesDone) + QStringLiteral(" / ") +
                     QString::number(progress.filesTotal));
    } else if (progress.filesDone > 0) {
        parts.append(QString::number(progress.filesDone));
    }
    if (progress.bytesTotal > 0) {
        parts.append(formatBytes(progress.bytesDone) + QStringLiteral(" / ") +
                     formatBytes(progress.bytesTotal));
    }
    if (!progress.currentPath.isEmpty()) {
        parts.append(progress.currentPath);
    }
    return parts.join(QStringLiteral(" · "));
}

DesktopTransferPage::DesktopTransferPage(DesktopHomeState& state, AppLocale& appLocale,
                                         QWidget* parent)
    : QWidget(parent), m_state(state), m_appLocale(appLocale) {
    setObjectName(QStringLiteral("desktopTransferPage"));
    // The panels come first because render() uses the widgets they create without checking for
    // null. The signals are connected before the closing render(), which fills in all texts and
    // values for the first time.
    QWidget* addPanel = buildAddFilesPanel();
    QWidget* folderPanel = buildFolderPanel();
    m_panels = new TransferPanels(addPanel, folderPanel);
    m_scroll = DesktopPageShell::pageShell({m_panels}, this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_scroll);

    connect(&m_state, &DesktopHomeState::changed, this, &DesktopTransferPage::render);
    connect(&m_state, &DesktopHomeState::progressChanged, this,
            &DesktopTransferPage::renderProgress);
    connect(&m_appLocale, &AppLocale::changed, this, &DesktopTransferPage::render);
    render();
}

QWidget* DesktopTransferPage::buildAddFilesPanel() {
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    m_dropArea = new FileDropArea(body);
    column->addWidget(m_dropArea);
    m_workflow = new InlineInfo(IconName::Sync, body);
    column->addWidget(m_workflow);
    m_addPanel = new Panel(IconName::UploadFolder, body);
    m_addPanel->setObjectName(QStringLiteral("addFilesPanel"));

    // The handlers capture the state and not the page. The shell builds a new page when the
    // section changes, so a detached call can still be running when this page is gone; the state
    // outlives the shell and stays valid for it.
    DesktopHomeState* state = &m_state;
    // The drop area is not highlighted from here. The flag goes to the state, and render() reads
    // it back to set both the highlight and the text.
    connect(m_dropArea, &FileDropArea::dragActiveChanged, this,
            [state](bool active) { state->setDraggingFiles(active); });
    connect(m_dropArea, &FileDropArea::filesDropped, this,
            [state](const QStringList& paths) { startDetached(state->importDroppedFiles(paths)); });
    connect(m_dropArea, &FileDropArea::browseRequested, this,
            [state] { startDetached(state->pickFilesToImport()); });
    return m_addPanel;
}

QWidget* DesktopTransferPage::buildFolderPanel() {
    const ScreenColors colors = ScreenColors::of(this);

    auto* trailing = new QWidget;
    auto* trailingColumn = new QVBoxLayout(trailing);
    trailingColumn->setContentsMargins(0, 0, 0, 0);
    trailingColumn->setSpacing(0);
    m_pathField = new PathField(trailing);
    m_pathField->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setTextStyle(m_pathField, 13, QFont::DemiBold);
    trailingColumn->addWidget(m_pathField);
    m_status = new EllipsisLabel(trailing);
    m_status->setObjectName(QStringLiteral("statusLine"));
    m_status->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setTextStyle(m_status, 12, QFont::Normal);
    setMuted(m_status);
    trailingColumn->addWidget(m_status);

    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    m_summary = new StorageSummaryRow(body);
    column->addWidget(m_summary);
    m_accountRow = new InfoRow(body);
    useLatinPunctuation(m_accountRow->valueWidget());
    column->addWidget(m_accountRow);
    m_usageBar = new UsageBar(body);
    column->addWidget(m_usageBar);

    auto* commands = new QWidget(body);
    commands->setObjectName(QStringLiteral("folderCommands"));
    auto* flow = new FlowLayout(commands, 8, 8);
    const QColor white(Qt::white);
    m_changeFolder = commandButton("changeFolderButton", "primary", IconName::FolderOpen, white,
                                   colors.disabled, commands);
    m_sync = commandButton("syncButton", "outlined", IconName::Sync, colors.accent, colors.disabled,
                           commands);
    m_download = commandButton("downloadButton", "outlined", IconName::CloudDownload, colors.accent,
                               colors.disabled, commands);
    m_cleanServer = commandButton("cleanServerButton", "outlined", IconName::CloudOff,
                                  colors.accent, colors.disabled, commands);
    m_deleteSelected = commandButton("deleteSelectedButton", "outlined", IconName::Delete,
                                     colors.accent, colors.disabled, commands);
    for (QPushButton* button :
         {m_changeFolder, m_sync, m_download, m_cleanServer, m_deleteSelected}) {
        flow->addWidget(button);
    }
    column->addWidget(commands);

    m_autoSync = new ToggleSwitch(body);
    m_autoSync->setObjectName(QStringLiteral("autoSyncSwitch"));
    setTextStyle(m_autoSync, 13, QFont::DemiBold);
    column->addWidget(m_autoSync);
    // The settings of the mode that are the program's, not the group's.
    m_notifications = new ToggleSwitch(body);
    m_notifications->setObjectName(QStringLiteral("notificationsSwitch"));
    m_startAtLogin = new ToggleSwitch(body);
    m_startAtLogin->setObjectName(QStringLiteral("startAtLoginSwitch"));
    auto* settingsRow = new QHBoxLayout;
    settingsRow->setSpacing(24);
    for (ToggleSwitch* setting : {m_notifications, m_startAtLogin}) {
        setTextStyle(setting, 13, QFont::Normal);
        settingsRow->addWidget(setting);
    }
    settingsRow->addStretch(1);
    column->addLayout(settingsRow);

    m_progressBox = new QWidget(body);
    m_progressBox->setObjectName(QStringLiteral("syncProgressBox"));
    auto* progressColumn = new QVBoxLayout(m_progressBox);
    progressColumn->setContentsMargins(0, 2, 0, 2);
    progressColumn->setSpacing(6);
    auto* barRow = new QHBoxLayout;
    barRow->setSpacing(8);
    m_progressBar = new QProgressBar(m_progressBox);
    m_progressBar->setObjectName(QStringLiteral("syncProgress"));
    m_progressBar->setTextVisible(false);
    barRow->addWidget(m_progressBar, 1);
    m_cancel = commandButton("cancelTransferButton", "text", IconName::Clear, colors.accent,
                             colors.disabled, m_progressBox);
    // Hidden explicitly, since a child would otherwise appear together with its box.
    // renderProgress() shows it while the run can be cancelled.
    m_cancel->hide();
    barRow->addWidget(m_cancel);
    progressColumn->addLayout(barRow);
    auto* textRow = new QHBoxLayout;
    textRow->setSpacing(12);
    // The line starts with the counts and ends with the current path, so cutting the middle keeps
    // the numbers and the file's own name in view. The stretch given below lets this label take
    // the width that the estimate leaves.
    m_progressLabel = new EllipsisLabel(Qt::ElideMiddle, 1, m_progressBox);
    // The size first: a text style sets a whole font, whose families the Latin one then leads.
    setTextStyle(m_progressLabel, 12, QFont::Normal);
    useLatinPunctuation(m_progressLabel);
    setMuted(m_progressLabel);
    textRow->addWidget(m_progressLabel, 1);
    m_estimateLabel = new QLabel(m_progressBox);
    m_estimateLabel->setObjectName(QStringLiteral("transferEstimate"));
    m_estimateLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The size first: a text style sets a whole font, whose families the Latin one then leads.
    setTextStyle(m_estimateLabel, 12, QFont::Normal);
    useLatinPunctuation(m_estimateLabel);
    setMuted(m_estimateLabel);
    textRow->addWidget(m_estimateLabel);
    progressColumn->addLayout(textRow);
    // Runs renderProgress() once a second during a transfer, so the estimate is asked for again
    // even when no progress signal arrives. It is started and stopped there, not here.
    m_progressTick = new QTimer(this);
    m_progressTick->setInterval(1000);
    connect(m_progressTick, &QTimer::timeout, this, &DesktopTransferPage::renderProgress);
    m_progressBox->hide();
    column->addWidget(m_progressBox);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    m_fileCount = new QLabel(body);
    setTextStyle(m_fileCount, 14, QFont::Bold);
    header->addWidget(m_fileCount, 1);
    m_clearSelection = commandButton("clearSelectionButton", "text", IconName::Clear, colors.accent,
                                     colors.disabled, body);
    header->addWidget(m_clearSelection);
    column->addLayout(header);

    m_listStack = new QStackedWidget(body);
    // The list and the "no files" text share one fixed height, so the page does not jump when the
    // first file arrives or the last one goes.
    m_listStack->setFixedHeight(kFileListHeight);
    m_model = new LocalFileListModel(this);
    m_list = new LocalFileListView(m_listStack);
    m_list->setModel(m_model);
    m_listStack->addWidget(m_list);
    m_empty = new QLabel(m_listStack);
    m_empty->setObjectName(QStringLiteral("noLocalFiles"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setWordWrap(true);
    setTextStyle(m_empty, 13, QFont::Normal);
    setMuted(m_empty);
    m_listStack->addWidget(m_empty);
    column->addWidget(m_listStack);

    m_folderPanel = new Panel(IconName::SharedFolder, body, trailing);
    m_folderPanel->setObjectName(QStringLiteral("localFolderPanel"));

    DesktopHomeState* state = &m_state;
    // Unlike the four commands below, choosing a folder does not go through runBusy, and render()
    // leaves its button enabled while the state is busy; it needs only a group.
    connect(m_changeFolder, &QPushButton::clicked, this,
            [state] { startDetached(state->pickFolder()); });
    // runBusy takes a function that makes the task, not a task already made, so the state decides
    // when the work begins. Download, server cleaning and deletion follow the same pattern, and
    // render() disables all four buttons while the state is busy.
    connect(m_sync, &QPushButton::clicked, this, [state] {
        startDetached(state->runBusy([state]() -> QCoro::Task<> { co_await state->syncNow(); }));
    });
    connect(m_download, &QPushButton::clicked, this, [state] {
        startDetached(state->runBusy(
            [state]() -> QCoro::Task<> { co_await state->downloadRemoteFilesToLocal(); }));
    });
    connect(m_cleanServer, &QPushButton::clicked, this, [state] {
        startDetached(state->runBusy(
            [state]() -> QCoro::Task<> { co_await state->cleanRemoteFilesMissingLocally(); }));
    });
    connect(m_deleteSelected, &QPushButton::clicked, this, [state] {
        startDetached(state->runBusy(
            [state]() -> QCoro::Task<> { co_await state->deleteSelectedSyncedFiles(); }));
    });
    connect(m_clearSelection, &QPushButton::clicked, this,
            [state] { state->clearSelectedSyncedFiles(); });
    // toggled is emitted for a change made by code as well as by the user. Any code that sets one
    // of these three switches from the state must therefore block its signals, as render() does.
    connect(m_autoSync, &QCheckBox::toggled, this,
            [state](bool on) { startDetached(state->setAutoSyncEnabled(on)); });
    connect(m_notifications, &QCheckBox::toggled, this,
            [state](bool on) { startDetached(state->setNotificationsEnabled(on)); });
    connect(m_startAtLogin, &QCheckBox::toggled, this,
            [state](bool on) { state->setStartAtLogin(on); });
    connect(m_cancel, &QPushButton::clicked, this, [state] { state->cancelRun(); });
    // Escape while the focus is anywhere in the page cancels the run as the button does.
    m_escape = new QShortcut(QKeySequence(Qt::Key_Escape), this, nullptr, nullptr,
                             Qt::WidgetWithChildrenShortcut);
    // Starts disabled and then follows cancellable in renderProgress(). The handler below tests
    // the flag again, because the shortcut is only as current as the last render.
    m_escape->setEnabled(false);
    connect(m_escape, &QShortcut::activated, this, [state] {
        if (state->cancellable) {
            state->cancelRun();
        }
    });
    // The box reports the value it should have, so that value is set as given, while a tap on the
    // row flips whatever is selected now. Both ask the state for busy at the moment of the event,
    // so the selection cannot change from here during a run.
    connect(m_list, &LocalFileListView::checkBoxToggled, this,
            [state](const QString& path, bool checked) {
                if (!state->busy) {
                    state->setSyncedFileSelected(path, checked);
                }
            });
    connect(m_list, &LocalFileListView::rowTapped, this, [state](const QString& path) {
        if (!state->busy) {
            state->toggleSyncedFileSelected(path);
        }
    });
    return m_folderPanel;
}

// Copies the whole state and the current language into the widgets. It runs at every change signal
// of either, so it must be harmless to repeat: setters that would disturb the user or send a
// signal back are called only when the value differs.
void DesktopTransferPage::render() {
    const AppStrings strings = AppStrings::of(m_appLocale);
    const DesktopHomeState& state = m_state;
    const bool busy = state.busy;
    // An unset path and an empty one are treated alike: both show the prepared-folder text, in the
    // drop area as well as in the path field.
    const bool hasFolder = state.localFolderPath && !state.localFolderPath->isEmpty();
    const QString folderText = hasFolder ? *state.localFolderPath : strings.folderPrepared();

    m_addPanel->setTitle(strings.addFiles());
    m_dropArea->setActive(state.draggingFiles);
    m_dropArea->setTexts(state.draggingFiles ? strings.dropToAdd() : strings.dragFiles(),
                         folderText);
    m_dropArea->setAccessibleDescription(strings.chooseFilesToAdd());
    m_dropArea->setToolTip(strings.chooseFilesToAdd());
    m_workflow->setTitle(strings.process());
    m_workflow->setText(strings.dropWorkflow());

    m_folderPanel->setTitle(strings.localFolder());
    // QLineEdit::setText drops the selection and moves the cursor to the end, so an unconditional
    // call would undo a selection the user is making in the path. After a real change the cursor
    // goes to the start, and the focused field shows the path from its beginning.
    if (m_pathField->text() != folderText) {
        m_pathField->setText(folderText);
        m_pathField->setCursorPosition(0);
    }
    m_pathField->setAccessibleName(strings.localFolder());
    m_status->setText(state.statusMessage);

    m_summary->setItems({
        {strings.localStorage(),
         withCount(formatBytes(state.localStorageUsedBytes()), state.localFiles.size())},
        {strings.groupStorage(),
         withCount(formatBytes(state.groupUsedBytes), state.groupFileCount)},
    });
    for (StorageSummaryCell* cell : m_summary->cells()) {
        useLatinPunctuation(cell->valueWidget());
    }
    m_accountRow->setLabel(strings.myStorage());
    m_accountRow->setValue(withCount(formatBytes(state.accountUsedBytes) + QStringLiteral(" / ") +
                                         formatBytes(state.accountQuotaBytes),
                                     state.accountFileCount));
    m_usageBar->setFraction(storageFraction(state.accountUsedBytes, state.accountQuotaBytes));
    m_usageBar->setAccessibleName(strings.myStorage());

    const qsizetype selectedCount = state.selectedSyncedPaths.size();
    setButtonText(m_changeFolder, strings.changeFolder());
    m_changeFolder->setEnabled(state.groupId.has_value());
    // busy does not tell which command is running, so this text appears during any busy work and
    // not just during a sync.
    setButtonText(m_sync, busy ? strings.syncing() : strings.syncNow());
    m_sync->setEnabled(!busy);
    setButtonText(m_download, strings.downloadFromServer());
    m_download->setEnabled(!busy);
    setButtonText(m_cleanServer, strings.cleanServer());
    // Needs both an idle state and the state's own consent; the delete button below likewise needs
    // an idle state and at least one selected path.
    m_cleanServer->setEnabled(!busy && state.canCleanRemoteFiles());
    setButtonText(m_deleteSelected, strings.selectedDelete(selectedCount));
    m_deleteSelected->setEnabled(!busy && selectedCount > 0);
    setButtonText(m_clearSelection, strings.clearSelection());
    // Without a selection this button disappears, while the delete button stays in its place and
    // is merely disabled.
    m_clearSelection->setVisible(selectedCount > 0);
    m_clearSelection->setEnabled(!busy);

    if (m_autoSync->text() != strings.autoSync()) {
        // A new language can change the width of the text, so the layout is told to ask for the
        // size again.
        m_autoSync->setText(strings.autoSync());
        m_autoSync->updateGeometry();
    }
    m_autoSync->setAccessibleName(strings.autoSync());
    if (m_autoSync->isChecked() != state.autoSyncEnabled) {
        // Without the blocker, setChecked would emit toggled and call setAutoSyncEnabled with the
        // value that was just read from the state, as if the user had switched it.
        const QSignalBlocker quiet(m_autoSync);
        m_autoSync->setChecked(state.autoSyncEnabled);
    }
    m_autoSync->setEnabled(state.groupId.has_value());
    // The same guarded update for the two program settings. Unlike the automatic sync switch, they
    // are not disabled when there is no group.
    const auto renderSetting = [](ToggleSwitch* setting, const QString& text, bool on) {
        if (setting->text() != text) {
            setting->setText(text);
            setting->updateGeometry();
        }
        setting->setAccessibleName(text);
        if (setting->isChecked() != on) {
            const QSignalBlocker quiet(setting);
            setting->setChecked(on);
        }
    };
    renderSetting(m_notifications, strings.showNotifications(), state.notificationsEnabled);
    renderSetting(m_startAtLogin, strings.startAtLogin(), state.startAtLogin);

    // Must be set before renderFiles(), which reuses this label's text as the accessible name of
    // the list.
    m_fileCount->setText(strings.fileCount(state.localFiles.size()));
    m_empty->setText(strings.noLocalFiles());
    renderFiles();
    renderProgress();
}

// Brings the list model up to date, skipping the costly parts when nothing changed. Texts,
// interactivity and selection are passed each time; own paths and files go in on the first draw
// and afterwards only when they changed.
void DesktopTransferPage::renderFiles() {
    const DesktopHomeState& state = m_state;
    m_model->setStrings(AppStrings::of(m_appLocale));
    m_model->setInteractive(!state.busy);

    // Own files: the server lists the path as uploaded by this member (worked out with the
    // listing, off this thread).
    if (!m_filesDrawn || state.remoteFilesRevision != m_remoteFilesRevision)
        m_model->setOwnPaths(state.ownRemotePaths);
    // Remembered so that the own paths are handed over again only after a new server listing.
    // m_filesDrawn covers the first draw, when this number does not yet mean anything.
    m_remoteFilesRevision = state.remoteFilesRevision;
    const QStringList& selected = state.selectedSyncedPaths.values();
    m_model->setSelectedPaths(QSet<QString>(selected.cbegin(), selected.cend()));

    // Has to be decided before the exchange below, after which m_files equals the state's list.
    // The tests run from cheap to costly: a different revision settles it without comparing
    // entries, and the lists are compared only when the revision is the same.
    const bool filesChanged =
        !m_filesDrawn || state.localFilesRevision != m_filesRevision || state.localFiles != m_files;
    // Keeping a shared copy makes the next comparison a pointer check.
    m_filesRevision = state.localFilesRevision;
    // The list replaced here may be the last copy of a million entries: freed on a worker.
    releaseOffThread(std::exchange(m_files, state.localFiles));
    if (filesChanged) {
        // Passes the page's copy, which the exchange above has already replaced with the new list.
        m_model->setFiles(m_files);
    }
    m_filesDrawn = true;
    // The cast gives both branches one type, since pointers to a label and to a list view do not
    // convert to each other.
    m_listStack->setCurrentWidget(state.localFiles.isEmpty() ? static_cast<QWidget*>(m_empty)
                                                             : m_list);
    m_list->setAccessibleName(m_fileCount->text());
}

// Updates only the progress box, the cancel button and the Escape shortcut, so frequent progress
// signals do not redraw the files or the storage figures.
void DesktopTransferPage::renderProgress() {
    const SyncProgress& progress = m_state.progress;
    const bool running = progress.phase != SyncProgress::Phase::None;
    // A run can be cancellable before it reports a phase. The box is then shown with a busy bar,
    // an empty line and the cancel button.
    m_progressBox->setVisible(running || m_state.cancellable);
    const AppStrings strings = AppStrings::of(m_appLocale);
    m_cancel->setText(strings.cancel());
    m_cancel->setAccessibleName(strings.cancelTransfer());
    m_cancel->setToolTip(strings.cancelTransfer() + QStringLiteral(" (Esc)"));
    m_cancel->setVisible(m_state.cancellable);
    // Otherwise Escape is left to the widget that has the focus.
    m_escape->setEnabled(m_state.cancellable);
    const bool transferring = progress.transferring();
    m_estimateLabel->setVisible(transferring);
    if (transferring) {
        m_estimateLabel->setText(formatTransferEstimate(strings, m_state.transferEstimate()));
        // Starting a running timer restarts its interval, so progress signals less than a second
        // apart would keep putting off the tick.
        if (!m_progressTick->isActive()) {
            m_progressTick->start();
        }
    } else {
        m_progressTick->stop();
    }
    if (!running) {
        // A range from 0 to 0 makes QProgressBar show a busy indicator instead of a share.
        m_progressBar->setRange(0, 0);
        m_progressLabel->setText(QString());
        return;
    }
    // While scanning, or when the byte total is unknown, no share can be given. This test also
    // keeps the division below from dividing by zero.
    const bool moving = progress.phase != SyncProgress::Phase::Scanning && progress.bytesTotal > 0;
    if (moving) {
        // Bytes can exceed an int: the bar counts in thousandths.
        m_progressBar->setRange(0, 1000);
        // 3000 of 4000 bytes give 750. The clamp matters when more bytes are done than the total
        // says: QProgressBar ignores a value outside its range, so the bar would stay where it was
        // instead of showing full.
        const qint64 permille = progress.bytesDone * 1000 / progress.bytesTotal;
        m_progressBar->setValue(int(std::clamp<qint64>(permille, 0, 1000)));
    } else {
        m_progressBar->setRange(0, 0);
    }
    const QString line = formatSyncProgress(progress);
    m_progressLabel->setText(line);
    // The estimate is added only during a transfer, because its hidden label otherwise keeps the
    // text of the last one.
    m_progressBar->setAccessibleName(
        transferring ? line + QStringLiteral(" · ") + m_estimateLabel->text() : line);
}

} // namespace ostrel
