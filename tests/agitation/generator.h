#pragma once

#include "step.h"

#include <QList>

namespace ostrel::agitation {

// The steps of one seed: a few that build the starting folders (the member's files on disk and
// on the server, the other member's on the server), then `length` random steps of every kind,
// each kind as often as its weight says among those that make sense at that point.
QList<Step> generateSequence(quint64 seed, int length);

} // namespace ostrel::agitation
