/*
 * Holds the scanned files as rows, draws them and reports presses on them. The model keeps the own
 * and selected paths as sets beside the rows, so files and sets may arrive in any order, and its
 * setters announce only what differs. The view never changes the model: it emits checkBoxToggled()
 * or rowTapped(), and a new selection has to come back through setSelectedPaths(). A lazy index
 * from path to row serves lookups, and each change of the row order must mark it invalid.
 */
#include "pages/local_file_list.h"

#include "components/icons.h"
#include "components/latin_punctuation.h"
#include "components/screen_style.h"
#include "pages/transfer_page.h"
#include "storage/storage_usage.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace ostrel {

LocalFileListModel::LocalFileListModel(QObject* parent)
    : QAbstractListModel(parent), m_strings(QLocale(QLocale::Korean)) {}

// Takes both flags from the stored sets, so a file that appears after its path was marked own or
// selected starts out right.
LocalFileListModel::Row LocalFileListModel::makeRow(const LocalFileEntry& entry) const {
    return Row{entry, m_own.contains(entry.relativePath), m_selected.contains(entry.relativePath)};
}

// The costly way: a reset makes views drop their current row, so setFiles() uses it only when it
// cannot go step by step.
void LocalFileListModel::resetTo(const QList<LocalFileEntry>& files) {
    beginResetModel();
    m_rows.clear();
    m_rows.reserve(files.size());
    for (const LocalFileEntry& entry : files) {
        m_rows.append(makeRow(entry));
    }
    // Cleared before endResetModel(), because a slot that runs on the reset may already ask for a
    // row by path.
    m_rowIndexValid = false;
    endResetModel();
}

// Turns the old rows into the new ones by removals, moves and insertions, so that views can keep
// their place. From a, b, c, d to a, d, x, b: c is removed, d moves up to 1, and x is inserted at
// 2, which makes three steps. Beyond kMaxIncrementalSteps it gives up and resets.
void LocalFileListModel::setFiles(const QList<LocalFileEntry>& files) {
    QHash<QString, int> newIndex;
    newIndex.reserve(files.size());
    for (int index = 0; index < files.size(); ++index) {
        newIndex.insert(files.at(index).relativePath, index);
    }
    // The hash is smaller than the list when a path repeats: three files with two distinct paths
    // give a size of 2.
    if (newIndex.size() != files.size() || m_rows.isEmpty() || files.isEmpty()) {
        // Repeated paths cannot be matched row by row; an empty side is a reset anyway.
        if (!(m_rows.isEmpty() && files.isEmpty())) {
            resetTo(files);
        }
        return;
    }

    // Counts removals, insertions and moves together, a whole run as one. Giving up midway is
    // possible because the rows are consistent between steps and resetTo() rebuilds them from
    // files.
    int steps = 0;
    // 1. Remove the rows whose path the new scan lacks, in runs, from the bottom up.
    QSet<QString> survivors;
    for (int row = int(m_rows.size()) - 1; row >= 0;) {
        if (newIndex.contains(m_rows.at(row).entry.relativePath)) {
            survivors.insert(m_rows.at(row).entry.relativePath);
            --row;
            continue;
        }
        // Stretches the run upwards: if rows 2 to 4 are gone, one call removes them and the scan
        // goes on at row 1. Working from the bottom leaves the numbers of unvisited rows as they
        // were.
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
                // This number stays right until the end, as later steps insert and move only at
                // higher positions.
                changed.append(position);
            }
            ++position;
            continue;
        }
        if (++steps > kMaxIncrementalSteps) {
            resetTo(files);
            return;
        }
        // After the first pass the model holds just the survivors, so any other path is new; the
        // run of new paths ends at the next survivor.
        if (!survivors.contains(wanted.relativePath)) {
            int end = position + 1;
            while (end < files.size() && !survivors.contains(files.at(end).relativePath)) {
                ++end;
            }
            // Qt takes the last row inclusively, while end is one past it.
            beginInsertRows(QModelIndex(), position, end - 1);
            QList<Row> block;
            block.reserve(end - position);
            for (int index = position; index < end; ++index) {
                block.append(makeRow(files.at(index)));
            }
            // Opens the whole gap at once and then fills it, so the rows below shift once per run
            // and not once per file.
            m_rows.insert(position, end - position, Row{});
            std::move(block.begin(), block.end(), m_rows.begin() + position);
            m_rowIndexValid = false;
            endInsertRows();
            position = end;
            continue;
        }
        // Needs no upper bound: the wanted path is a survivor, paths are unique here, and it is
        // not among the rows already placed, so it must lie further down.
        int from = position + 1;
        while (m_rows.at(from).entry.relativePath != wanted.relativePath) {
            ++from;
        }
        // Since from is greater than position, this is a move Qt accepts. position is not
        // advanced: the next turn finds the row in place and compares its size and other details.
        beginMoveRows(QModelIndex(), from, from, QModelIndex(), position);
        m_rows.move(from, position);
        m_rowIndexValid = false;
        endMoveRows();
    }
    emitChangedRows(changed);
}

void LocalFileListModel::setOwnPaths(const QSet<QString>& paths) {
    if (paths == m_own) {
        return;
    }
    // Stored whole, including paths that have no row yet; makeRow() consults the set when such a
    // file arrives.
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
    // Union less intersection leaves the paths that differ: from a, b to b, c this gives a and c.
    // It must be worked out before m_selected is replaced.
    flipped.unite(m_selected);
    flipped.subtract(QSet<QString>(paths).intersect(m_selected));
    m_selected = paths;
    QList<int> changed;
    for (const QString& path : std::as_const(flipped)) {
        const int row = rowOf(path);
        // A selected path without a row is no error; it stays in the set and just has nothing to
        // repaint.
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
        // No roles are named, which tells views that everything may have changed: the check box
        // colours and the flags both depend on this switch.
        emit dataChanged(index(0), index(int(m_rows.size()) - 1));
    }
}

void LocalFileListModel::setStrings(const AppStrings& strings) {
    // Only the locale is compared, so strings for the same locale count as no change.
    if (strings.locale() == m_strings.locale()) {
        return;
    }
    m_strings = strings;
    if (!m_rows.isEmpty()) {
        // Just these two roles build their text from m_strings; the rest need no refresh.
        emit dataChanged(index(0), index(int(m_rows.size()) - 1),
                         {SubtitleRole, Qt::AccessibleTextRole});
    }
}

// Joins neighbouring rows into one signal each: 7, 3, 4 is sorted and sent as 3 to 4 and then 7.
// Sorting is needed because setSelectedPaths() collects rows in hash order.
void LocalFileListModel::emitChangedRows(QList<int> rows) {
    if (rows.isEmpty()) {
        return;
    }
    std::sort(rows.begin(), rows.end());
    int first = rows.first();
    int last = first;
    // Runs one turn past the end on purpose; that turn sends the last run, and the size checks
    // keep it from reading beyond the list.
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

// Rebuilt on the first lookup after a change, so a setFiles() with many steps costs at most one
// rebuild if nobody asks in between.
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
    // A valid parent means a row, and rows of a flat list have no children.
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
        // Own rows wrap the path in a translated text, others show the bare path; the accessible
        // text below makes the same choice.
        return row.own ? m_strings.syncedByMe(row.entry.path) : row.entry.path;
    case Qt::CheckStateRole:
        if (row.own) {
            return row.selected ? Qt::Checked : Qt::Unchecked;
        }
        // An empty value means no check state at all, which differs from unchecked.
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
    // No row is ever ItemIsSelectable, since selection here is the model's own flag and not Qt's.
    Qt::ItemFlags result = Qt::ItemNeverHasChildren;
    // Own rows take presses while no operation runs; others are shown but inert.
    if (m_rows.at(index.row()).own && m_interactive) {
        result |= Qt::ItemIsEnabled;
    } else if (!m_rows.at(index.row()).own) {
        // Rows of others stay enabled even while the model is not interactive; the view drops
        // their presses by asking isOwn().
        result |= Qt::ItemIsEnabled;
    }
    return result;
}

namespace {
constexpr int kRowPadding = 12;
constexpr int kLeadSize = 18;
constexpr int kLeadGap = 12;
} // namespace

// The view tests mouse releases against this same rectangle, so moving the box here moves its
// clickable area too.
QRect LocalFileDelegate::checkBoxRect(const QRect& row) {
    return {row.left() + kRowPadding, row.top() + (row.height() - kLeadSize) / 2, kLeadSize,
            kLeadSize};
}

void LocalFileDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    const QWidget* view = option.widget;
    const ScreenColors colors =
        view ? ScreenColors::of(view) : ScreenColors::fromPalette(option.palette);
    const auto* model = qobject_cast<const LocalFileListModel*>(index.model());
    const bool own = index.data(LocalFileListModel::OwnRole).toBool();
    const bool selected = index.data(LocalFileListModel::SelectedRole).toBool();
    // Read from the model and not from a role, so setInteractive() must announce a change for the
    // rows to be redrawn.
    const bool interactive = model ? model->isInteractive() : true;
    const QRect row = option.rect;

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (own && selected) {
        QColor tint = colors.tint;
        // Filled before the ring and the texts, which would be covered otherwise.
        painter->fillRect(row, tint);
    } else if (own && interactive && (option.state & QStyle::State_MouseOver)) {
        QColor hover = colors.tint;
        hover.setAlphaF(0.55f);
        painter->fillRect(row, hover);
    }
    // Without a view there is no ring, as the focus cannot be checked.
    if ((option.state & QStyle::State_HasFocus) && view && view->hasFocus()) {
        painter->setPen(QPen(colors.accent, 1.5));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(QRectF(row).adjusted(2, 2, -2, -2), 6, 6);
    }

    const QRect lead = checkBoxRect(row);
    if (own) {
        const QRectF box = QRectF(lead).adjusted(0.75, 0.75, -0.75, -0.75);
        // Colour alone tells that the box is blocked; its checked or empty state stays visible.
        const QColor on = interactive ? colors.accent : colors.disabled;
        if (selected) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(on);
            painter->drawRoundedRect(box, 4, 4);
            paintIcon(*painter, QRectF(lead).adjusted(2, 2, -2, -2), IconName::Check,
                      QColor(Qt::white));
        } else {
            painter->setPen(QPen(interactive ? colors.muted : colors.disabled, 1.5));
            painter->setBrush(colors.surface);
            painter->drawRoundedRect(box, 4, 4);
        }
    } else {
        paintIcon(*painter, QRectF(lead).adjusted(-1, -1, 1, 1), IconName::File, colors.muted);
    }

    QFont sizeFont = option.font;
    sizeFont.setPixelSize(12);
    const QString sizeText = index.data(LocalFileListModel::SizeTextRole).toString();
    const QFontMetrics sizeMetrics(sizeFont);
    const int sizeWidth = sizeMetrics.horizontalAdvance(sizeText);
    const QRect sizeRect(row.right() - kRowPadding - sizeWidth, row.top(), sizeWidth, row.height());
    painter->setFont(sizeFont);
    painter->setPen(colors.muted);
    painter->drawText(sizeRect, Qt::AlignRight | Qt::AlignVCenter, sizeText);

    const int textLeft = lead.right() + 1 + kLeadGap;
    // For a row 300 wide at x = 0 and a size text of 40, the size starts at 247 and the texts get
    // 247 - 12 - 42 = 193.
    const int textWidth = qMax(0, sizeRect.left() - 12 - textLeft);
    QFont titleFont = option.font;
    titleFont.setPixelSize(13);
    titleFont.setWeight(QFont::DemiBold);
    // The subtitle's " · " keeps its Latin width in every language.
    QFont subtitleFont = withLatinPunctuation(option.font);
    // Set after withLatinPunctuation() has returned its font, so both kinds of glyph get the same
    // pixel size.
    subtitleFont.setPixelSize(12);
    const QFontMetrics titleMetrics(titleFont);
    const QFontMetrics subtitleMetrics(subtitleFont);
    const int blockHeight = titleMetrics.height() + 2 + subtitleMetrics.height();
    const int top = row.top() + (row.height() - blockHeight) / 2;
    painter->setFont(titleFont);
    painter->setPen(colors.text);
    painter->drawText(
        QRect(textLeft, top, textWidth, titleMetrics.height()),
        Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
        titleMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, textWidth));
    painter->setFont(subtitleFont);
    painter->setPen(colors.muted);
    painter->drawText(
        QRect(textLeft, top + titleMetrics.height() + 2, textWidth, subtitleMetrics.height()),
        Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
        subtitleMetrics.elidedText(index.data(LocalFileListModel::SubtitleRole).toString(),
                                   Qt::ElideMiddle, textWidth));

    // Compares with the model's count, so adding a row at the end also changes how the row before
    // it should look.
    if (index.row() + 1 < index.model()->rowCount()) {
        painter->setPen(QPen(colors.border, 1));
        painter->setRenderHint(QPainter::Antialiasing, false);
        painter->drawLine(row.left() + kRowPadding, row.bottom(), row.right() - kRowPadding,
                          row.bottom());
    }
    painter->restore();
}

QSize LocalFileDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return {200, kRowHeight};
}

LocalFileListView::LocalFileListView(QWidget* parent) : QListView(parent) {
    setObjectName(QStringLiteral("localFileList"));
    // Valid because the delegate's sizeHint() is the same for each row; a height that varied by
    // row would break the layout.
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Without tracking, moves with no button held would not arrive and the hover tint could not
    // follow the mouse.
    setMouseTracking(true);
    setFocusPolicy(Qt::TabFocus);
    // The view does not take ownership of a delegate; being its child is what gets it deleted.
    setItemDelegate(new LocalFileDelegate(this));
}

// Gives null when no model is set or it is of another type, so callers must check.
LocalFileListModel* LocalFileListView::fileModel() const {
    return qobject_cast<LocalFileListModel*>(model());
}

void LocalFileListView::mouseReleaseEvent(QMouseEvent* event) {
    // The base class goes first, so that it finishes its own handling of the press before a slot
    // can change the model.
    QListView::mouseReleaseEvent(event);
    LocalFileListModel* files = fileModel();
    if (!files || event->button() != Qt::LeftButton || !files->isInteractive()) {
        return;
    }
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!index.isValid() || !files->isOwn(index.row())) {
        return;
    }
    // Copied before anything is emitted, because a slot may replace the rows and make the index
    // stale.
    const QString path = files->entryAt(index.row()).relativePath;
    // The target is 6 px wider on each side than the drawn box, so 18 px becomes 30 and a near
    // miss still counts.
    const QRect box = LocalFileDelegate::checkBoxRect(visualRect(index)).adjusted(-6, -6, 6, 6);
    if (box.contains(event->position().toPoint())) {
        // Sends the state that is wanted, the opposite of the current one; the row itself changes
        // only when the selection is set on the model.
        emit checkBoxToggled(path, !files->isSelected(index.row()));
    } else {
        emit rowTapped(path);
    }
}

void LocalFileListView::keyPressEvent(QKeyEvent* event) {
    LocalFileListModel* files = fileModel();
    const QModelIndex current = currentIndex();
    if (files && current.isValid() &&
        (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return ||
         event->key() == Qt::Key_Enter)) {
        // The keyboard has no check box target, so these keys count as a tap on the row.
        if (files->isInteractive() && files->isOwn(current.row())) {
            emit rowTapped(files->entryAt(current.row()).relativePath);
        }
        // Accepted even when the row cannot be tapped, so the key neither reaches the list's own
        // handling nor a parent widget.
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

} // namespace ostrel
