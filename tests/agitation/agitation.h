#pragma once

#include "step.h"
#include "world.h"

#include "devserver_fixture.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace ostrel::agitation {

// How one sequence went: the findings of the first step after which an invariant did not
// hold (the sequence stops there), and what ran.
struct SequenceResult {
    QList<Finding> findings;
    int stepsRun = 0;
    int faultsFired = 0; // request, file-system and keyring faults that fired, and kills
    QStringList journal; // World::journal()
    QString harnessError;
};

// Plays the steps in a fresh world on `server` (which must be running), with the client's
// secrets on `keyring` when given. With `trace`, each step is printed with what it did.
SequenceResult runSequence(DevServerFixture& server, PausableKeyring* keyring,
                           const QList<Step>& steps, bool trace = false);

// A fault of the client that is known and not fixed yet: random runs report its findings as
// known instead of failing, until the fix lands and the entry goes.
struct KnownFault {
    QString name;
    QString reason;
    std::function<bool(const Finding&)> matches;
};
const QList<KnownFault>& knownFaults();
// The known fault a finding is, if any.
const KnownFault* knownFaultOf(const Finding& finding);

// A finding on one line: "kept-unedited after step 7: ...".
QString describe(const Finding& finding);

// The shortest sub-sequence found (delta debugging, at most `budget` runs) that still ends
// with a finding of `invariant`.
QList<Step> shrinkFinding(DevServerFixture& server, PausableKeyring* keyring,
                          const QList<Step>& steps, const QString& invariant, int budget = 150);

} // namespace ostrel::agitation
