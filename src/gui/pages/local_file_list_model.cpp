#include "pages/local_file_list_model.h"

#include "off_thread.h"
#include "storage/storage_usage.h"

#include <algorithm>
#include <utility>

namespace ostrel {

namespace {
// Lists and indexes at least this long are freed on a worker thread: freeing a million entries
// takes a good part of a second.
constexpr qsizetype kReleaseOffThreadRows = 10000;
// Up to this many rows a selection change finds its rows through the path index (built once per
// list), so that only they are redrawn.
constexpr qsizetype kExactSelectionRows = 100000;
} // namespace

LocalFileListModel::LocalFileListModel(QObject* parent)
    : QAbstractListModel(parent), m_strings(QLocale(QLocale::Korean)) {}

void LocalFileListModel::adopt(const QList<LocalFileEntry>& files, bool samePaths) {
    QList<LocalFileEntry> replaced = std::exchange(m_files, files);
    QHash<QString, int> index;
    if (!samePaths) {
        index = std::exchange(m_rowIndex, {});
        m_rowIndexValid = false;
    }
    if (replaced.size() >= kReleaseOffThreadRows || index.size() >= kReleaseOffThreadRows) {
        releaseOffThread(std::move(replaced), std::move(index));
    }
}

void LocalFileListModel::resetTo(const QList<LocalFileEntry>& files) {
    beginResetModel();
    adopt(files, false);
    endResetModel();
}

void LocalFileListModel::setFiles(const QList<LocalFileEntry>& files) {
    const RowDiff diff = diffRows(m_files, files);
    if (diff.reset) {
        resetTo(files);
        return;
    }
    for (const RowStep& step : diff.steps) {
        apply(step, files);
    }
    adopt(files, diff.keepsPaths());
    for (const RowRange& rows : diff.changed) {
        emit dataChanged(index(rows.first), index(rows.first + rows.count - 1));
    }
}

void LocalFileListModel::apply(const RowStep& step, const QList<LocalFileEntry>& files) {
    const int first = step.rows.first;
    const int last = first + step.rows.count - 1;
    switch (step.kind) {
    case RowStep::Remove:
        beginRemoveRows(QModelIndex(), first, last);
        m_files.remove(first, step.rows.count);
        m_rowIndexValid = false;
        endRemoveRows();
        break;
    case RowStep::Insert:
        beginInsertRows(QModelIndex(), first, last);
        m_files.insert(first, step.rows.count, LocalFileEntry{});
        std::copy(files.cbegin() + first, files.cbegin() + last + 1, m_files.begin() + first);
        m_rowIndexValid = false;
        endInsertRows();
        break;
    case RowStep::Move:
        beginMoveRows(QModelIndex(), first, last, QModelIndex(), step.to);
        m_files.move(first, step.to);
        m_rowIndexValid = false;
        endMoveRows();
        break;
    }
}

void LocalFileListModel::setOwnPaths(const QSet<QString>& paths) {
    if (paths == m_own) {
        return;
    }
    m_own = paths;
    // The rows answer from the set when drawn; the view repaints what it shows. A row's flags
    // change with it too, hence all roles.
    emitAllRowsChanged();
}

void LocalFileListModel::setSelectedPaths(const QSet<QString>& paths) {
    if (paths == m_selected) {
        return;
    }
    // Only the paths whose membership changed are looked up.
    QSet<QString> flipped = paths;
    flipped.unite(m_selected);
    flipped.subtract(QSet<QString>(paths).intersect(m_selected));
    m_selected = paths;
    if (flipped.size() > kMaxRowSteps ||
        (!m_rowIndexValid && m_files.size() > kExactSelectionRows)) {
        // Many rows at once (select all, clear), or a list so long that finding the rows would
        // hash all its paths on the window's thread (about 300 ms for a million): one repaint of
        // the view, whose drawn rows answer from the set.
        emitAllRowsChanged({SelectedRole, Qt::CheckStateRole});
        return;
    }
    QList<int> changed;
    for (const QString& path : std::as_const(flipped)) {
        const int row = rowOf(path);
        if (row >= 0) {
            changed.append(row);
        }
    }
    emitChangedRows(changed);
}

void LocalFileListModel::setInteractive(bool interactive) {
    if (interactive == m_interactive) {
        return;
    }
    m_interactive = interactive;
    emitAllRowsChanged();
}

void LocalFileListModel::setStrings(const AppStrings& strings) {
    if (strings.locale() == m_strings.locale()) {
        return;
    }
    m_strings = strings;
    emitAllRowsChanged({SubtitleRole, Qt::AccessibleTextRole});
}

void LocalFileListModel::emitAllRowsChanged(const QList<int>& roles) {
    if (!m_files.isEmpty()) {
        emit dataChanged(index(0), index(int(m_files.size()) - 1), roles);
    }
}

void LocalFileListModel::emitChangedRows(QList<int> rows) {
    for (const RowRange& run : rowRuns(std::move(rows))) {
        emit dataChanged(index(run.first), index(run.first + run.count - 1));
    }
}

const QHash<QString, int>& LocalFileListModel::rowIndex() const {
    if (!m_rowIndexValid) {
        m_rowIndex.clear();
        m_rowIndex.reserve(m_files.size());
        for (int row = 0; row < m_files.size(); ++row) {
            m_rowIndex.insert(m_files.at(row).relativePath, row);
        }
        m_rowIndexValid = true;
    }
    return m_rowIndex;
}

int LocalFileListModel::rowOf(const QString& relativePath) const {
    return rowIndex().value(relativePath, -1);
}

int LocalFileListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_files.size());
}

QVariant LocalFileListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_files.size()) {
        return {};
    }
    const LocalFileEntry& entry = m_files.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case RelativePathRole:
        return entry.relativePath;
    case AbsolutePathRole:
    case Qt::ToolTipRole:
        return entry.path;
    case SizeRole:
        return entry.sizeBytes;
    case SizeTextRole:
        return formatBytes(entry.sizeBytes);
    case OwnRole:
        return m_own.contains(entry.relativePath);
    case SelectedRole:
        return m_selected.contains(entry.relativePath);
    case SubtitleRole:
        return m_own.contains(entry.relativePath) ? m_strings.syncedByMe(entry.path) : entry.path;
    case Qt::CheckStateRole:
        if (m_own.contains(entry.relativePath)) {
            return m_selected.contains(entry.relativePath) ? Qt::Checked : Qt::Unchecked;
        }
        return {};
    case Qt::AccessibleTextRole:
        return entry.relativePath + QStringLiteral(", ") +
               (m_own.contains(entry.relativePath) ? m_strings.syncedByMe(entry.path)
                                                   : entry.path) +
               QStringLiteral(", ") + formatBytes(entry.sizeBytes);
    default:
        return {};
    }
}

Qt::ItemFlags LocalFileListModel::flags(const QModelIndex& index) const {
    if (!index.isValid() || index.row() >= m_files.size()) {
        return Qt::NoItemFlags;
    }
    Qt::ItemFlags result = Qt::ItemNeverHasChildren;
    // Own rows take presses while no operation runs; others are shown but inert.
    if (m_interactive || !isOwn(index.row())) {
        result |= Qt::ItemIsEnabled;
    }
    return result;
}

} // namespace ostrel
