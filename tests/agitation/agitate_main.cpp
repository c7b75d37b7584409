// ostrel_agitate: random sequences for as long as asked (scripts/agitate starts it).
//
//   ostrel_agitate [--seconds N] [--seed S] [--length L] [--steps "STEP; STEP; ..."]
//
// Without --seed and --steps it plays one seed after another, from a seed drawn from the clock,
// until N seconds (default 60) have passed; each finding that is not a known fault is shrunk
// and printed as a regression case. --seed plays that seed once, --steps the given steps once,
// printing each step. Exits with 1 when anything unknown was found.
#include "agitation.h"
#include "generator.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QMap>

#include <cstdio>
#include <optional>

using namespace ostrel::agitation;

namespace {
void say(const QString& line) {
    std::fputs(qPrintable(line + u'\n'), stdout);
    std::fflush(stdout);
}

struct Tally {
    QMap<QString, int> known; // findings of known faults, by fault
    int sequences = 0;
    int steps = 0;
    int faultsFired = 0;
    int failed = 0; // sequences with a finding that is not a known fault
};

struct Services {
    ostrel::test::DevServerFixture& server;
    ostrel::test::PausableKeyring& keyring;
};

// Plays one sequence, prints what it finds, and shrinks the first finding that is not a known
// fault (or the first of all, with `shrinkKnown`) to a sequence to replay or keep.
void play(Services& services, const QString& name, const QList<Step>& steps, bool trace,
          bool shrinkKnown, Tally& tally) {
    const SequenceResult result = runSequence(services.server, &services.keyring, steps, trace);
    ++tally.sequences;
    tally.steps += result.stepsRun;
    tally.faultsFired += result.faultsFired;
    if (!result.harnessError.isEmpty()) {
        say(QStringLiteral("agitate: %1: the world could not be built: %2")
                .arg(name, result.harnessError));
        ++tally.failed;
        return;
    }
    std::optional<Finding> toShrink;
    bool unknown = false;
    for (const Finding& finding : result.findings) {
        if (const KnownFault* fault = knownFaultOf(finding)) {
            ++tally.known[fault->name];
            say(QStringLiteral("agitate: %1: known fault (%2): %3")
                    .arg(name, fault->name, describe(finding)));
            if (shrinkKnown && !toShrink)
                toShrink = finding;
        } else {
            say(QStringLiteral("agitate: %1: FINDING %2").arg(name, describe(finding)));
            if (!unknown)
                toShrink = finding;
            unknown = true;
        }
    }
    tally.failed += unknown ? 1 : 0;
    if (result.findings.isEmpty())
        say(QStringLiteral("agitate: %1: %2 steps, all invariants held")
                .arg(name)
                .arg(result.stepsRun));
    if (!toShrink)
        return;
    const QList<Step> failing = steps.mid(0, toShrink->step + 1);
    say(QStringLiteral("agitate: shrinking %1 steps...").arg(failing.size()));
    const QList<Step> shortest =
        shrinkFinding(services.server, &services.keyring, failing, toShrink->invariant);
    say(QStringLiteral("agitate: shrunk to %1 steps; replay with\n  scripts/agitate --steps '%2'\n"
                       "or keep it as a regression case:\n    QTest::newRow(\"%3\") << %4 << "
                       "QString();")
            .arg(shortest.size())
            .arg(sequenceText(shortest), name + QStringLiteral(": ") + toShrink->invariant,
                 sequenceAsCode(shortest)));
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption seconds(QStringLiteral("seconds"), QStringLiteral("How long to run."),
                                     QStringLiteral("N"), QStringLiteral("60"));
    const QCommandLineOption seed(QStringLiteral("seed"), QStringLiteral("Play this seed once."),
                                  QStringLiteral("S"));
    const QCommandLineOption length(QStringLiteral("length"),
                                    QStringLiteral("Random steps per sequence."),
                                    QStringLiteral("L"), QStringLiteral("40"));
    const QCommandLineOption steps(QStringLiteral("steps"),
                                   QStringLiteral("Play these steps (separated by ;) once."),
                                   QStringLiteral("STEPS"));
    const QCommandLineOption shrinkKnown(
        QStringLiteral("shrink-known"),
        QStringLiteral("Shrink the findings of known faults too (to record how they show)."));
    parser.addOptions({seconds, seed, length, steps, shrinkKnown});
    parser.process(app);

    // The keyring first: the client's secret store keeps the first session bus it meets.
    ostrel::test::PausableKeyring keyring;
    if (!keyring.start()) {
        say(QStringLiteral("agitate: the keyring did not start: ") + keyring.errorString());
        return 2;
    }
    ostrel::test::DevServerFixture server;
    Services services{server, keyring};
    if (!server.start()) {
        say(QStringLiteral("agitate: the reference server did not start: ") + server.errorString());
        return 2;
    }
    Tally tally;
    const int stepsPerSequence = parser.value(length).toInt();
    const bool shrinkAll = parser.isSet(shrinkKnown);

    if (parser.isSet(steps)) {
        play(services, QStringLiteral("steps"), sequenceFromText(parser.value(steps)), true,
             shrinkAll, tally);
    } else if (parser.isSet(seed)) {
        const quint64 value = parser.value(seed).toULongLong();
        const QList<Step> sequence = generateSequence(value, stepsPerSequence);
        say(QStringLiteral("agitate: seed %1: %2").arg(value).arg(sequenceText(sequence)));
        play(services, QStringLiteral("seed %1").arg(value), sequence, true, shrinkAll, tally);
    } else {
        QElapsedTimer clock;
        clock.start();
        const qint64 limitMs = parser.value(seconds).toLongLong() * 1000;
        quint64 next = quint64(QDateTime::currentMSecsSinceEpoch() % 1000000) * 1000;
        say(QStringLiteral("agitate: seeds from %1, for %2 s").arg(next).arg(limitMs / 1000));
        while (clock.elapsed() < limitMs) {
            const quint64 value = next++;
            play(services, QStringLiteral("seed %1").arg(value),
                 generateSequence(value, stepsPerSequence), false, shrinkAll, tally);
        }
    }

    QStringList knownText;
    for (auto it = tally.known.cbegin(); it != tally.known.cend(); ++it)
        knownText.append(QStringLiteral("%1 x%2").arg(it.key()).arg(it.value()));
    say(QStringLiteral("agitate: %1 sequences, %2 steps, %3 faults fired (kills included), %4 "
                       "with findings; known faults: %5")
            .arg(tally.sequences)
            .arg(tally.steps)
            .arg(tally.faultsFired)
            .arg(tally.failed)
            .arg(knownText.isEmpty() ? QStringLiteral("none")
                                     : knownText.join(QStringLiteral(", "))));
    return tally.failed == 0 ? 0 : 1;
}
