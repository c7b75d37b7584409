#pragma once

#include "localization/app_strings.h"
#include "models/local_file_entry.h"
#include "pages/row_diff.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QSet>

namespace ostrel {

// The rows of the shared-folder page's file list: the scanned files in their order, each with
// whether it is the member's own upload and whether it is selected.
//
// The model holds the scanned list itself (shared with the caller, not copied row by row) and
// answers "own" and "selected" from the path sets when a row is asked for: the view asks only for
// the rows it draws, so a reset to a million files does no work per row on the window's thread.
//
// Updates are exact: setFiles() applies the steps of diffRows() (row_diff.h) as rowsRemoved,
// rowsInserted, rowsMoved and dataChanged, so a rescan that changes one file touches one row.
// Only a change of many rows at once (or a list with repeated paths) falls back to a model
// reset.
class LocalFileListModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        RelativePathRole = Qt::UserRole + 1,
        AbsolutePathRole,
        SizeRole,
        OwnRole,
        SelectedRole,
        SubtitleRole,
        SizeTextRole,
    };

    explicit LocalFileListModel(QObject* parent = nullptr);

    void setFiles(const QList<LocalFileEntry>& files);
    void setOwnPaths(const QSet<QString>& paths);
    void setSelectedPaths(const QSet<QString>& paths);
    // While false (an operation runs) check boxes and rows take no presses.
    void setInteractive(bool interactive);
    void setStrings(const AppStrings& strings);

    bool isInteractive() const { return m_interactive; }
    const LocalFileEntry& entryAt(int row) const { return m_files.at(row); }
    bool isOwn(int row) const { return m_own.contains(m_files.at(row).relativePath); }
    bool isSelected(int row) const { return m_selected.contains(m_files.at(row).relativePath); }
    // The row of a relative path, or -1.
    int rowOf(const QString& relativePath) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    void resetTo(const QList<LocalFileEntry>& files);
    // Holds `files` as the rows (samePaths: the paths and their order are unchanged, so the path
    // index stays); the replaced list and index are freed off the window's
    // thread when large.
    void adopt(const QList<LocalFileEntry>& files, bool samePaths);
    void emitAllRowsChanged(const QList<int>& roles = {});
    // One step of setFiles(): edits the held rows and signals it; inserted rows come from
    // `files`.
    void apply(const RowStep& step, const QList<LocalFileEntry>& files);
    void emitChangedRows(QList<int> rows);
    const QHash<QString, int>& rowIndex() const;

    QList<LocalFileEntry> m_files;
    QSet<QString> m_own;
    QSet<QString> m_selected;
    bool m_interactive = true;
    AppStrings m_strings;
    mutable QHash<QString, int> m_rowIndex;
    mutable bool m_rowIndexValid = false;
};

} // namespace ostrel
