#pragma once

#include <QString>

namespace ostrel {

// The preference keys of a group's local folder and server sync-folder id.
QString groupFolderPathKey(qint64 groupId);
QString groupSyncFolderIdKey(qint64 groupId);

// <home>/Documents/Ostrel, home being HOME or, only when HOME is not defined at all,
// USERPROFILE, trimmed. When the variable found is blank, or neither is defined, the current
// working directory + "/Ostrel".
QString defaultSharedFolderPath();

// defaultSharedFolderPath() + "/groups/group_<id>".
QString defaultGroupSharedFolderPath(qint64 groupId);

} // namespace ostrel
