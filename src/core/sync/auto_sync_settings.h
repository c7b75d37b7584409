#pragma once

#include <QList>
#include <QString>

namespace ostrel {

// The preference key that lists the groups whose folder is kept in step automatically: their
// ids in decimal, joined by ",", in the order the switches were turned on. Absent or empty: off
// for every group (the default).
QString autoSyncGroupsKey();

// The group ids of a stored list; pieces that are not decimal integers and repeats are skipped.
QList<qint64> parseAutoSyncGroups(const QString& stored);
// The stored form of a list of group ids.
QString formatAutoSyncGroups(const QList<qint64>& groupIds);

// `groupIds` with `groupId` added at the end (switch on) or removed (switch off); unchanged when
// it already is as asked.
QList<qint64> withAutoSync(QList<qint64> groupIds, qint64 groupId, bool on);

} // namespace ostrel
