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
    // A rescan most often lists the same paths in the same order: then only changed rows are
    // updated, without hashing every path (a million paths took about a second of the window's
    // thread).
    if (updateInPlace(files)) {
        return;
    }
    if (m_files.isEmpty() || files.isEmpty()) {
        // An empty side is a reset anyway, and needs no path hashed.
        if (!(m_files.isEmpty() && files.isEmpty())) {
            resetTo(files);
        }
        return;
    }

    // The rows before and after the part that differs keep their paths (a file added to or
    // removed from a large folder leaves nearly all rows there); only the differing middle is
    // hashed and matched.
    const qsizetype oldCount = m_files.size();
    const qsizetype newCount = files.size();
    const qsizetype shorter = std::min(oldCount, newCount);
    QList<int> changed;
    qsizetype head = 0;
    for (; head < shorter && m_files.at(head).relativePath == files.at(head).relativePath; ++head) {
        if (!(m_files.at(head) == files.at(head))) {
            changed.append(int(head));
        }
    }
    qsizetype tail = 0;
    for (; tail < shorter - head && m_files.at(oldCount - 1 - tail).relativePath ==
                                        files.at(newCount - 1 - tail).relativePath;
         ++tail) {
        if (!(m_files.at(oldCount - 1 - tail) == files.at(newCount - 1 - tail))) {
            // Counted at its row in the new order, where it ends up.
            changed.append(int(newCount - 1 - tail));
        }
    }
    const qsizetype newEnd = newCount - tail;

    QHash<QString, int> newIndex;
    newIndex.reserve(newEnd - head);
    for (qsizetype index = head; index < newEnd; ++index) {
        newIndex.insert(files.at(index).relativePath, int(index));
    }
    if (newIndex.size() != newEnd - head) {
        // Repeated paths cannot be matched row by row.
        resetTo(files);
        return;
    }

    // The steps edit the held list (its own copy from the first step on); once it matches
    // `files`, `files` itself is held again.
    int steps = 0;
    // 1. Remove the middle rows whose path the new scan lacks, in runs, from the bottom up.
    QSet<QString> survivors;
    for (qsizetype row = oldCount - tail - 1; row >= head;) {
        if (newIndex.contains(m_files.at(row).relativePath)) {
            survivors.insert(m_files.at(row).relativePath);
            --row;
            continue;
        }
        qsizetype first = row;
        while (first > head && !newIndex.contains(m_files.at(first - 1).relativePath)) {
            --first;
        }
        if (++steps > kMaxIncrementalSteps) {
            resetTo(files);
            return;
        }
        beginRemoveRows(QModelIndex(), int(first), int(row));
        m_files.remove(first, row - first + 1);
        m_rowIndexValid = false;
        endRemoveRows();
        row = first - 1;
    }

    // 2. Walk the new order of the middle: rows in place are compared, new paths inserted in
    // runs, rows found further down moved up. Positions before `position` are final after each
    // step; the middle's held rows end `tail` rows before the end.
    qsizetype position = head;
    while (position < newEnd) {
        const LocalFileEntry& wanted = files.at(position);
        const qsizetype heldEnd = m_files.size() - tail;
        if (position < heldEnd && m_files.at(position).relativePath == wanted.relativePath) {
            if (!(m_files.at(position) == wanted)) {
                changed.append(int(position));
            }
            ++position;
            continue;
        }
        if (++steps > kMaxIncrementalSteps) {
            resetTo(files);
            return;
        }
        if (!survivors.contains(wanted.relativePath)) {
            qsizetype end = position + 1;
            while (end < newEnd && !survivors.contains(files.at(end).relativePath)) {
                ++end;
            }
            beginInsertRows(QModelIndex(), int(position), int(end - 1));
            m_files.insert(position, end - position, LocalFileEntry{});
            std::copy(files.cbegin() + position, files.cbegin() + end, m_files.begin() + position);
            m_rowIndexValid = false;
            endInsertRows();
            position = end;
            continue;
        }
        qsizetype from = position + 1;
        while (from < heldEnd && m_files.at(from).relativePath != wanted.relativePath) {
            ++from;
        }
        if (from == heldEnd) {
            resetTo(files);
            return;
        }
        beginMoveRows(QModelIndex(), int(from), int(from), QModelIndex(), int(position));
        m_files.move(from, position);
        m_rowIndexValid = false;
        endMoveRows();
    }
    if (m_files.size() != files.size()) {
        // Repeated paths in the held rows left some over.
        resetTo(files);
        return;
    }
    adopt(files, false);
    emitChangedRows(changed);
}

bool LocalFileListModel::updateInPlace(const QList<LocalFileEntry>& files) {
    if (files.isEmpty() || files.size() != m_files.size()) {
        return false;
    }
    QList<int> changed;
    for (int row = 0; row < files.size(); ++row) {
        const LocalFileEntry& held = m_files.at(row);
        const LocalFileEntry& wanted = files.at(row);
        if (held.relativePath != wanted.relativePath) {
            return false;
        }
        if (!(held == wanted)) {
            changed.append(row);
        }
    }
    adopt(files, true);
    emitChangedRows(changed);
    return true;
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
    if (flipped.size() > kMaxIncrementalSteps ||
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
    if (rows.isEmpty()) {
        return;
    }
    std::sort(rows.begin(), rows.end());
    int first = rows.first();
    int last = first;
    for (qsizetype index = 1; index <= rows.size(); ++index) {
        if (index < rows.size() && rows.at(index) == last + 1) {
            last = rows.at(index);
            continue;
        }
        emit dataChanged(this->index(first), this->index(last));
        if (index < rows.size()) {
            first = last = rows.at(index);
        }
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
        return formatStorageBytes(entry.sizeBytes, 2);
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
               QStringLiteral(", ") + formatStorageBytes(entry.sizeBytes, 2);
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
