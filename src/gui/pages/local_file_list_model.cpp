#include "pages/local_file_list_model.h"

#include "storage/storage_usage.h"

#include <algorithm>

namespace ostrel {

LocalFileListModel::LocalFileListModel(QObject* parent)
    : QAbstractListModel(parent), m_strings(QLocale(QLocale::Korean)) {}

LocalFileListModel::Row LocalFileListModel::makeRow(const LocalFileEntry& entry) const {
    return Row{entry, m_own.contains(entry.relativePath), m_selected.contains(entry.relativePath)};
}

void LocalFileListModel::resetTo(const QList<LocalFileEntry>& files) {
    beginResetModel();
    m_rows.clear();
    m_rows.reserve(files.size());
    for (const LocalFileEntry& entry : files) {
        m_rows.append(makeRow(entry));
    }
    m_rowIndexValid = false;
    endResetModel();
}

void LocalFileListModel::setFiles(const QList<LocalFileEntry>& files) {
    // A rescan most often lists the same paths in the same order: then only changed rows are
    // updated, without hashing every path (a million paths took about a second of the window's
    // thread).
    if (updateInPlace(files)) {
        return;
    }
    QHash<QString, int> newIndex;
    newIndex.reserve(files.size());
    for (int index = 0; index < files.size(); ++index) {
        newIndex.insert(files.at(index).relativePath, index);
    }
    if (newIndex.size() != files.size() || m_rows.isEmpty() || files.isEmpty()) {
        // Repeated paths cannot be matched row by row; an empty side is a reset anyway.
        if (!(m_rows.isEmpty() && files.isEmpty())) {
            resetTo(files);
        }
        return;
    }

    int steps = 0;
    // 1. Remove the rows whose path the new scan lacks, in runs, from the bottom up.
    QSet<QString> survivors;
    for (int row = int(m_rows.size()) - 1; row >= 0;) {
        if (newIndex.contains(m_rows.at(row).entry.relativePath)) {
            survivors.insert(m_rows.at(row).entry.relativePath);
            --row;
            continue;
        }
        int first = row;
        while (first > 0 && !newIndex.contains(m_rows.at(first - 1).entry.relativePath)) {
            --first;
        }
        if (++steps > kMaxIncrementalSteps) {
            resetTo(files);
            return;
        }
        beginRemoveRows(QModelIndex(), first, row);
        m_rows.remove(first, row - first + 1);
        m_rowIndexValid = false;
        endRemoveRows();
        row = first - 1;
    }

    // 2. Walk the new order: rows in place are compared, new paths inserted in runs, rows found
    // further down moved up. Positions before `position` are final after each step.
    QList<int> changed;
    int position = 0;
    while (position < files.size()) {
        const LocalFileEntry& wanted = files.at(position);
        if (position < m_rows.size() &&
            m_rows.at(position).entry.relativePath == wanted.relativePath) {
            if (!(m_rows.at(position).entry == wanted)) {
                m_rows[position].entry = wanted;
                changed.append(position);
            }
            ++position;
            continue;
        }
        if (++steps > kMaxIncrementalSteps) {
            resetTo(files);
            return;
        }
        if (!survivors.contains(wanted.relativePath)) {
            int end = position + 1;
            while (end < files.size() && !survivors.contains(files.at(end).relativePath)) {
                ++end;
            }
            beginInsertRows(QModelIndex(), position, end - 1);
            QList<Row> block;
            block.reserve(end - position);
            for (int index = position; index < end; ++index) {
                block.append(makeRow(files.at(index)));
            }
            m_rows.insert(position, end - position, Row{});
            std::move(block.begin(), block.end(), m_rows.begin() + position);
            m_rowIndexValid = false;
            endInsertRows();
            position = end;
            continue;
        }
        int from = position + 1;
        while (m_rows.at(from).entry.relativePath != wanted.relativePath) {
            ++from;
        }
        beginMoveRows(QModelIndex(), from, from, QModelIndex(), position);
        m_rows.move(from, position);
        m_rowIndexValid = false;
        endMoveRows();
    }
    emitChangedRows(changed);
}

bool LocalFileListModel::updateInPlace(const QList<LocalFileEntry>& files) {
    if (files.isEmpty() || files.size() != m_rows.size()) {
        return false;
    }
    QList<int> changed;
    for (int row = 0; row < files.size(); ++row) {
        const LocalFileEntry& held = m_rows.at(row).entry;
        const LocalFileEntry& wanted = files.at(row);
        if (held.relativePath != wanted.relativePath) {
            return false;
        }
        if (!(held == wanted)) {
            changed.append(row);
        }
    }
    for (const int row : std::as_const(changed)) {
        m_rows[row].entry = files.at(row);
    }
    emitChangedRows(changed);
    return true;
}

void LocalFileListModel::setOwnPaths(const QSet<QString>& paths) {
    if (paths == m_own) {
        return;
    }
    m_own = paths;
    QList<int> changed;
    for (int row = 0; row < m_rows.size(); ++row) {
        const bool own = m_own.contains(m_rows.at(row).entry.relativePath);
        if (own != m_rows.at(row).own) {
            m_rows[row].own = own;
            changed.append(row);
        }
    }
    emitChangedRows(changed);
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
    QList<int> changed;
    for (const QString& path : std::as_const(flipped)) {
        const int row = rowOf(path);
        if (row >= 0) {
            m_rows[row].selected = m_selected.contains(path);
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
    if (!m_rows.isEmpty()) {
        emit dataChanged(index(0), index(int(m_rows.size()) - 1));
    }
}

void LocalFileListModel::setStrings(const AppStrings& strings) {
    if (strings.locale() == m_strings.locale()) {
        return;
    }
    m_strings = strings;
    if (!m_rows.isEmpty()) {
        emit dataChanged(index(0), index(int(m_rows.size()) - 1),
                         {SubtitleRole, Qt::AccessibleTextRole});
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
        m_rowIndex.reserve(m_rows.size());
        for (int row = 0; row < m_rows.size(); ++row) {
            m_rowIndex.insert(m_rows.at(row).entry.relativePath, row);
        }
        m_rowIndexValid = true;
    }
    return m_rowIndex;
}

int LocalFileListModel::rowOf(const QString& relativePath) const {
    return rowIndex().value(relativePath, -1);
}

int LocalFileListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant LocalFileListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_rows.size()) {
        return {};
    }
    const Row& row = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case RelativePathRole:
        return row.entry.relativePath;
    case AbsolutePathRole:
    case Qt::ToolTipRole:
        return row.entry.path;
    case SizeRole:
        return row.entry.sizeBytes;
    case SizeTextRole:
        return formatStorageBytes(row.entry.sizeBytes, 2);
    case OwnRole:
        return row.own;
    case SelectedRole:
        return row.selected;
    case SubtitleRole:
        return row.own ? m_strings.syncedByMe(row.entry.path) : row.entry.path;
    case Qt::CheckStateRole:
        if (row.own) {
            return row.selected ? Qt::Checked : Qt::Unchecked;
        }
        return {};
    case Qt::AccessibleTextRole:
        return row.entry.relativePath + QStringLiteral(", ") +
               (row.own ? m_strings.syncedByMe(row.entry.path) : row.entry.path) +
               QStringLiteral(", ") + formatStorageBytes(row.entry.sizeBytes, 2);
    default:
        return {};
    }
}

Qt::ItemFlags LocalFileListModel::flags(const QModelIndex& index) const {
    if (!index.isValid() || index.row() >= m_rows.size()) {
        return Qt::NoItemFlags;
    }
    Qt::ItemFlags result = Qt::ItemNeverHasChildren;
    // Own rows take presses while no operation runs; others are shown but inert.
    if (m_rows.at(index.row()).own && m_interactive) {
        result |= Qt::ItemIsEnabled;
    } else if (!m_rows.at(index.row()).own) {
        result |= Qt::ItemIsEnabled;
    }
    return result;
}

} // namespace ostrel
