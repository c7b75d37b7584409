/*
 * Runs step sequences against a test world and judges what they turn up. Each run builds its own
 * World and stops at the first step that yields findings, which can then be matched against a list
 * of known faults, put into words, or used to shrink the sequence. Shrinking replays candidates
 * through the same run function, so the server and keyring passed in serve many runs in a row.
 */
#include "agitation.h"

#include "shrink.h"

#include <QDebug>

namespace ostrel::agitation {

SequenceResult runSequence(DevServerFixture& server, PausableKeyring* keyring,
                           const QList<Step>& steps, bool trace) {
    SequenceResult result;
    World world(server, keyring);
    world.setTrace(trace);
    // A failed set-up returns with no findings and no steps run, so callers must look at
    // harnessError before taking empty findings as success.
    if (!world.setUp(&result.harnessError))
        return result;
    for (int i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        if (trace)
            qInfo().noquote() << QStringLiteral("agitate:   %1. %2").arg(i).arg(step.toText());
        // Assigning instead of appending is enough, because the loop ends at the first non-empty
        // result.
        result.findings = world.play(step, i);
        ++result.stepsRun;
        if (!result.findings.isEmpty())
            break;
    }
    result.faultsFired = world.faultsFired();
    result.journal = world.journal();
    return result;
}

const QList<KnownFault>& knownFaults() {
    static const QList<KnownFault> faults = {
        {QStringLiteral("files of a killed download kept"),
         QStringLiteral("a download killed after it wrote a file leaves no record of it; once "
                        "the server holds other content for that file, the next download "
                        "keeps the client's own file as a local edit"),
         [](const Finding& finding) {
             // The same invariant broken while faults are listed does not match, and so still
             // counts as unknown.
             return finding.invariant == u"kept-unedited" && finding.faults.isEmpty();
         }},
    };
    return faults;
}

// The first matching entry wins. The pointer refers to the static list, so it stays valid after
// the call.
const KnownFault* knownFaultOf(const Finding& finding) {
    for (const KnownFault& fault : knownFaults()) {
        if (fault.matches(finding))
            return &fault;
    }
    return nullptr;
}

QString describe(const Finding& finding) {
    QString text = QStringLiteral("%1 after step %2: %3")
                       .arg(finding.invariant)
                       .arg(finding.step)
                       .arg(finding.detail);
    if (!finding.faults.isEmpty())
        text += QStringLiteral(" [faults: ") + finding.faults.join(QStringLiteral(", ")) + u']';
    return text;
}

QList<Step> shrinkFinding(DevServerFixture& server, PausableKeyring* keyring,
                          const QList<Step>& steps, const QString& invariant, int budget) {
    const std::function<bool(const QList<Step>&)> fails = [&](const QList<Step>& candidate) {
        // Only the invariant is compared, since step numbers shift as steps are dropped. A
        // candidate whose world cannot be set up has no findings and counts as not failing.
        const SequenceResult result = runSequence(server, keyring, candidate);
        return std::any_of(result.findings.cbegin(), result.findings.cend(),
                           [&](const Finding& finding) { return finding.invariant == invariant; });
    };
    return shrinkSequence(steps, fails, budget);
}

} // namespace ostrel::agitation
