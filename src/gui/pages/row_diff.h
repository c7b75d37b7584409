#pragma once

#include "models/local_file_entry.h"

#include <QList>

namespace ostrel {

// A run of rows: `count` rows from `first`.
struct RowRange {
    int first = 0;
    int count = 0;

    bool operator==(const RowRange&) const = default;
};

// One structural step of turning the held rows into new ones. Its rows are numbered in the list
// as the steps before it left it.
struct RowStep {
    enum Kind { Remove, Insert, Move };

    Kind kind = Remove;
    // Remove: the rows taken out. Insert: where the new list's rows of the same numbers go in.
    // Move: the one row that moves.
    RowRange rows;
    // Move: the row it has afterwards, always above where it was.
    int to = -1;

    bool operator==(const RowStep&) const = default;
};

// What a new scan changes in a list of files held as rows, matched by relative path.
struct RowDiff {
    // Replace every row at once: one side is empty, the new list repeats a path the steps would
    // have to match, or there are more than kMaxRowSteps steps (a view takes a reset faster).
    bool reset = false;
    // Applied in order, they turn the held rows' paths into the new list's paths.
    QList<RowStep> steps;
    // After the steps: the runs of rows, numbered in the new list, whose entry differs from the
    // held one of the same path.
    QList<RowRange> changed;

    // No row inserted, removed or moved: every row keeps its path.
    bool keepsPaths() const { return !reset && steps.isEmpty(); }
};

// More separate row signals than this in one update make one signal for all rows (a reset, or a
// change of every row) cheaper for the view.
inline constexpr int kMaxRowSteps = 200;

// Row numbers, in any order and without repeats, as ascending runs.
QList<RowRange> rowRuns(QList<int> rows);

// The rows before and after the part that differs are compared in place, without hashing a path
// (a rescan most often lists the same paths in the same order, or adds or removes a few), and
// only the differing middle is matched by path.
RowDiff diffRows(const QList<LocalFileEntry>& held, const QList<LocalFileEntry>& files);

} // namespace ostrel
