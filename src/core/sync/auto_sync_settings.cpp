/*
 * Converts between the stored text of group ids and a list of them, and edits that list; text that
 * is parsed and formatted again comes out without spaces, unusable pieces or repeats.
 */
#include "sync/auto_sync_settings.h"

#include "json_util.h"

#include <QStringList>

namespace ostrel {

QString autoSyncGroupsKey() {
    return QStringLiteral("auto_sync_group_ids");
}

QList<qint64> parseAutoSyncGroups(const QString& stored) {
    QList<qint64> ids;
    for (const QStringView piece : QStringView(stored).split(u',')) {
        const std::optional<qint64> id = parseDecimalInt(piece.trimmed());
        // The first occurrence keeps its place: "12, 7,12" gives 12, 7.
        if (id && !ids.contains(*id))
            ids.append(*id);
    }
    return ids;
}

QString formatAutoSyncGroups(const QList<qint64>& groupIds) {
    QStringList pieces;
    pieces.reserve(groupIds.size());
    for (const qint64 id : groupIds)
        pieces.append(QString::number(id));
    return pieces.join(u',');
}

// The list is taken by value, so the caller's own stays unchanged.
QList<qint64> withAutoSync(QList<qint64> groupIds, qint64 groupId, bool on) {
    if (on && !groupIds.contains(groupId))
        groupIds.append(groupId);
    else if (!on)
        groupIds.removeAll(groupId);
    return groupIds;
}

} // namespace ostrel
