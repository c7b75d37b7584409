#pragma once

#include <QString>
#include <QStringView>

namespace ostrel {

// The metadata directory directly inside a group folder; it holds the sync manifest.
inline constexpr QStringView kSyncMetaDirName = u".ostrel";

// The path of filePath below folder, "/"-separated and without a leading "/": the rest of
// filePath after folder + "/", or the last "/"-separated component when filePath does not lie
// below folder. Only "/" counts as a separator.
QString relativePath(const QString& folder, const QString& filePath);

// True when entryPath is the metadata directory directly inside folder or lies inside it. A
// directory named ".ostrel" deeper down is an ordinary directory.
bool isLocalSyncMetaPath(const QString& folder, const QString& entryPath);

} // namespace ostrel
