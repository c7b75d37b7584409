#pragma once

#include "models/local_file_entry.h"
#include "ordered_string_set.h"
#include "sync/scan_directory.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QSet>
#include <QStringList>

namespace ostrel {

class DesktopHomeState;

// DesktopHomeState::scanFolder for state; when skippedNames is given, it also receives the
// files and directories the scan left out because their names are not UTF-8
// (ScanDirectoryResult::skippedNames), for a caller that reports them.
QCoro::Task<QList<LocalFileEntry>> scanFolderOf(DesktopHomeState& state, QStringList* skippedNames);

// Applies the walk of `folder` as the scan does: replaces localFiles (unless it is that very
// list already), keeps of the `selected` paths (the selection when the walk began) those the
// walk found or that were selected since, and writes the scan line (or the missing-folder line).
// Returns the files. For an operation that still serves the screen (right after a wait through
// the state).
QList<LocalFileEntry> applyScanResult(DesktopHomeState& state, const QString& folder,
                                      ScanDirectoryResult&& walk,
                                      const QSet<QString>& selectedPresent,
                                      const OrderedStringSet& selected);

// Which of `selected` are the paths of files.
QSet<QString> selectedPathsAmong(const QList<LocalFileEntry>& files,
                                 const OrderedStringSet& selected);

} // namespace ostrel
