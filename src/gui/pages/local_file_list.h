#pragma once

#include "localization/app_strings.h"
#include "models/local_file_entry.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QListView>
#include <QSet>
#include <QStyledItemDelegate>

namespace ostrel {

// The rows of the shared-folder page's file list: the scanned files in their order, each with
// whether it is the member's own upload and whether it is selected.
//
// Updates are exact: setFiles() compares the new scan with the rows by relative path and emits
// rowsRemoved, rowsInserted, rowsMoved and dataChanged for what differs, so a rescan that changes
// one file touches one row. Only a change of many rows at once (or a list with repeated paths)
// falls back to a model reset.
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

    // More structural steps than this in one update make a reset cheaper for the view.
    static constexpr int kMaxIncrementalSteps = 200;

    explicit LocalFileListModel(QObject* parent = nullptr);

    void setFiles(const QList<LocalFileEntry>& files);
    void setOwnPaths(const QSet<QString>& paths);
    void setSelectedPaths(const QSet<QString>& paths);
    // While false (an operation runs) check boxes and rows take no presses.
    void setInteractive(bool interactive);
    void setStrings(const AppStrings& strings);

    bool isInteractive() const { return m_interactive; }
    const LocalFileEntry& entryAt(int row) const { return m_rows.at(row).entry; }
    bool isOwn(int row) const { return m_rows.at(row).own; }
    bool isSelected(int row) const { return m_rows.at(row).selected; }
    // The row of a relative path, or -1.
    int rowOf(const QString& relativePath) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    struct Row {
        LocalFileEntry entry;
        bool own = false;
        bool selected = false;
    };
    Row makeRow(const LocalFileEntry& entry) const;
    void resetTo(const QList<LocalFileEntry>& files);
    void emitChangedRows(QList<int> rows);
    const QHash<QString, int>& rowIndex() const;

    QList<Row> m_rows;
    QSet<QString> m_own;
    QSet<QString> m_selected;
    bool m_interactive = true;
    AppStrings m_strings;
    mutable QHash<QString, int> m_rowIndex;
    mutable bool m_rowIndexValid = false;
};

// Draws a file row: a check box (own files) or a file icon, the relative path over the
// subtitle, the size at the end and a thin divider below.
class LocalFileDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    static constexpr int kRowHeight = 50;

    using QStyledItemDelegate::QStyledItemDelegate;

    // Where the check box of a row rectangle is drawn.
    static QRect checkBoxRect(const QRect& row);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// The file list: rows of equal height; a press on an own file's check box or row, or Space on
// the current row, reports the path. Rows of other files take no presses.
class LocalFileListView : public QListView {
    Q_OBJECT

public:
    explicit LocalFileListView(QWidget* parent = nullptr);

signals:
    // The check box of an own file was pressed; checked is the new value.
    void checkBoxToggled(const QString& relativePath, bool checked);
    // An own file's row was pressed (outside the check box) or activated from the keyboard.
    void rowTapped(const QString& relativePath);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    LocalFileListModel* fileModel() const;
};

} // namespace ostrel
