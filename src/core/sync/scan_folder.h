#pragma once

#include "models/local_file_entry.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QStringList>

namespace ostrel {

class DesktopHomeState;

// DesktopHomeState::scanFolder for state; when skippedNames is given, it also receives the
// files and directories the scan left out because their names are not UTF-8
// (ScanDirectoryResult::skippedNames), for a caller that reports them.
QCoro::Task<QList<LocalFileEntry>> scanFolderOf(DesktopHomeState& state, QStringList* skippedNames);

} // namespace ostrel
