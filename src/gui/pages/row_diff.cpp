#include "pages/row_diff.h"

#include <QHash>

#include <algorithm>

namespace ostrel {

namespace {

// Matches the differing middle, held rows [head, heldEnd) against new rows [head, newEnd):
// removes the held rows whose path the new list lacks, in runs from the bottom up, then walks
// the new order, inserting new paths in runs and moving held rows found further down. Adds the
// steps to `diff` and the changed rows met on the way to `changed`; false when only a reset will
// do.
bool matchMiddle(const QList<LocalFileEntry>& held, const QList<LocalFileEntry>& files,
                 qsizetype head, qsizetype heldEnd, qsizetype newEnd, RowDiff& diff,
                 QList<int>& changed) {
    QHash<QString, qsizetype> newRow;
    newRow.reserve(newEnd - head);
    for (qsizetype row = head; row < newEnd; ++row) {
        newRow.insert(files.at(row).relativePath, row);
    }
    if (newRow.size() != newEnd - head) {
        return false; // a repeated path cannot be matched row by row
    }
    auto addStep = [&](RowStep step) {
        diff.steps.append(step);
        return diff.steps.size() <= kMaxRowSteps;
    };

    // For each new row of the middle, the held row with its path, or -1 for a new path.
    QList<qsizetype> heldRowOf(newEnd - head, -1);
    // The held rows that stay, from the bottom up.
    QList<qsizetype> rows;
    for (qsizetype row = heldEnd - 1; row >= head;) {
        const auto found = newRow.constFind(held.at(row).relativePath);
        if (found != newRow.cend()) {
            qsizetype& slot = heldRowOf[*found - head];
            if (slot >= 0) {
                return false; // the held rows repeat a path
            }
            slot = row;
            rows.append(row);
            --row;
            continue;
        }
        qsizetype first = row;
        while (first > head && !newRow.contains(held.at(first - 1).relativePath)) {
            --first;
        }
        if (!addStep({RowStep::Remove, {int(first), int(row - first + 1)}})) {
            return false;
        }
        row = first - 1;
    }
    std::reverse(rows.begin(), rows.end());

    // `rows` follows the list as the steps leave it (from `head` on; -1 for an inserted row), so
    // rows before `position` are final.
    for (qsizetype position = head; position < newEnd;) {
        const qsizetype at = position - head;
        const qsizetype wanted = heldRowOf.at(at);
        if (wanted >= 0 && rows.at(at) == wanted) {
            if (!(held.at(wanted) == files.at(position))) {
                changed.append(int(position));
            }
            ++position;
            continue;
        }
        if (wanted < 0) {
            qsizetype end = position + 1;
            while (end < newEnd && heldRowOf.at(end - head) < 0) {
                ++end;
            }
            if (!addStep({RowStep::Insert, {int(position), int(end - position)}})) {
                return false;
            }
            rows.insert(at, end - position, -1);
            position = end;
            continue;
        }
        // Not yet placed, so further down.
        const qsizetype from =
            std::find(rows.cbegin() + at + 1, rows.cend(), wanted) - rows.cbegin();
        if (!addStep({RowStep::Move, {int(head + from), 1}, int(position)})) {
            return false;
        }
        rows.move(from, at);
    }
    return true;
}

} // namespace

RowDiff diffRows(const QList<LocalFileEntry>& held, const QList<LocalFileEntry>& files) {
    RowDiff diff;
    if (held.isEmpty() || files.isEmpty()) {
        // Nothing to match: replace, unless both are empty.
        diff.reset = held.isEmpty() != files.isEmpty();
        return diff;
    }
    const qsizetype heldCount = held.size();
    const qsizetype newCount = files.size();
    const qsizetype shorter = std::min(heldCount, newCount);
    QList<int> changed;
    qsizetype head = 0;
    for (; head < shorter && held.at(head).relativePath == files.at(head).relativePath; ++head) {
        if (!(held.at(head) == files.at(head))) {
            changed.append(int(head));
        }
    }
    qsizetype tail = 0;
    for (; tail < shorter - head &&
           held.at(heldCount - 1 - tail).relativePath == files.at(newCount - 1 - tail).relativePath;
         ++tail) {
        if (!(held.at(heldCount - 1 - tail) == files.at(newCount - 1 - tail))) {
            changed.append(int(newCount - 1 - tail)); // numbered in the new list
        }
    }
    const qsizetype heldEnd = heldCount - tail;
    const qsizetype newEnd = newCount - tail;
    if ((head < heldEnd || head < newEnd) &&
        !matchMiddle(held, files, head, heldEnd, newEnd, diff, changed)) {
        RowDiff reset;
        reset.reset = true;
        return reset;
    }
    diff.changed = rowRuns(std::move(changed));
    return diff;
}

QList<RowRange> rowRuns(QList<int> rows) {
    std::sort(rows.begin(), rows.end());
    QList<RowRange> runs;
    for (const int row : std::as_const(rows)) {
        if (!runs.isEmpty() && runs.last().first + runs.last().count == row) {
            ++runs.last().count;
        } else {
            runs.append({row, 1});
        }
    }
    return runs;
}

} // namespace ostrel
