// Random sequences of the member's commands, local edits, another member's changes on the
// server and faults (dropped connections, late answers, 5xx, cut-off bodies, file-system
// errors, a client killed mid-run), played against the real reference server, with every
// invariant checked after each step. A bounded number of seeds runs here; scripts/agitate runs
// them for as long as it is asked to. Sequences shrunk from findings stay as regression cases.
#include "agitation.h"
#include "generator.h"
#include "shrink.h"
#include "stall_meter.h"

#include <QTest>

using namespace ostrel;
using namespace ostrel::agitation;

namespace {
// How many seeds, and how many random steps each, the suite plays: about three minutes on a
// quiet machine of two cores. Under a sanitizer the client runs several times slower, so a
// third of them.
constexpr int kSuiteSeeds = 24;
constexpr int kSuiteSteps = 40;
constexpr int kReplayedSteps = 20;

QString report(const QList<Finding>& findings) {
    QStringList lines;
    for (const Finding& finding : findings)
        lines.append(describe(finding));
    return lines.join(u'\n');
}
} // namespace

class TestAgitation : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();

    void shrinkKeepsTheFailingCore_data();
    void shrinkKeepsTheFailingCore();
    void stepTextRoundTrips_data();
    void stepTextRoundTrips();

    void regressions_data();
    void regressions();
    void sameSeedSameRun_data();
    void sameSeedSameRun();
    void randomSequences_data();
    void randomSequences();

private:
    PausableKeyring m_keyring;
    DevServerFixture m_server;
};

void TestAgitation::initTestCase() {
    // The keyring first: the client's secret store keeps the first session bus it meets.
    QVERIFY2(m_keyring.start(), qPrintable(m_keyring.errorString()));
    QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
}

void TestAgitation::shrinkKeepsTheFailingCore_data() {
    QTest::addColumn<QList<int>>("sequence");
    QTest::addColumn<QList<int>>("needed"); // fails when these appear in this order
    QTest::addColumn<QList<int>>("shortest");
    QTest::newRow("one step of many")
        << QList<int>{1, 2, 3, 4, 5, 6, 7, 8} << QList<int>{6} << QList<int>{6};
    QTest::newRow("two steps far apart, in order")
        << QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10} << QList<int>{2, 9} << QList<int>{2, 9};
    QTest::newRow("three steps, one repeated")
        << QList<int>{5, 1, 5, 2, 7, 5, 3} << QList<int>{5, 5, 3} << QList<int>{5, 5, 3};
    QTest::newRow("the whole sequence")
        << QList<int>{4, 3, 2} << QList<int>{4, 3, 2} << QList<int>{4, 3, 2};
}

void TestAgitation::shrinkKeepsTheFailingCore() {
    QFETCH(QList<int>, sequence);
    QFETCH(QList<int>, needed);
    QFETCH(QList<int>, shortest);
    int runs = 0;
    const std::function<bool(const QList<int>&)> fails = [&](const QList<int>& candidate) {
        ++runs;
        qsizetype at = 0;
        for (const int step : candidate) {
            if (at < needed.size() && step == needed[at])
                ++at;
        }
        return at == needed.size();
    };
    QCOMPARE(shrinkSequence(sequence, fails), shortest);
    QVERIFY2(runs < 100, qPrintable(QString::number(runs)));
}

void TestAgitation::stepTextRoundTrips_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QList<QByteArray>>("args");
    QTest::addColumn<QString>("text");
    QTest::newRow("plain") << "create" << QList<QByteArray>{"d1/a.txt", "120", "7"}
                           << "create d1/a.txt 120 7";
    QTest::newRow("a blank and Korean in a name")
        << "put" << QList<QByteArray>{"other", "새 폴더/a b.txt"}
        << "put other 새%20폴더/a%20b.txt";
    QTest::newRow("a name that is not UTF-8")
        << "create" << QList<QByteArray>{"bad\xe9.txt", "%;\"\\"}
        << "create bad%E9.txt %25%3B%22%5C";
    QTest::newRow("no arguments") << "sync" << QList<QByteArray>{} << "sync";
}

void TestAgitation::stepTextRoundTrips() {
    QFETCH(QString, kind);
    QFETCH(QList<QByteArray>, args);
    QFETCH(QString, text);
    const Step step{kind, args};
    QCOMPARE(step.toText(), text);
    QCOMPARE(Step::fromText(text), step);
    QCOMPARE(sequenceFromText(sequenceText({step, step})), (QList<Step>{step, step}));
}

void TestAgitation::regressions_data() {
    QTest::addColumn<QStringList>("steps");
    // The known fault (its name in knownFaults()) the row shows until its fix lands; empty
    // for a fault that is fixed.
    QTest::addColumn<QString>("openFault");
    // A download the client wrote files in is killed: the next download must not keep a file
    // only the client had written, as if the member had edited it.
    QTest::newRow("seed 470272013: kept-unedited")
        << QStringList{"put other ab:c.txt 2979 7201300001",
                       "put own d2/notes.md 697 7201300002",
                       "put other 메모.txt 963 7201300006",
                       "download",
                       "kill download 6 after",
                       "download"}
        << QString();
    // A file system without locks: every run that writes a file goes on unlocked.
    QTest::newRow("seed 2: outcome of sync")
        << QStringList{"fs ENOLCK lock 0", "sync"} << QString();
    QTest::newRow("seed 10: outcome of download")
        << QStringList{"fs ENOLCK lock 0", "download"} << QString();
    QTest::newRow("seed 12: outcome of import")
        << QStringList{"fs ENOLCK lock 0", "import data.bin 1627 1200007"} << QString();
    // A server name shaped like the client's own temporary file is refused, not swept.
    QTest::newRow("seed 470272000: download-incomplete")
        << QStringList{"put other .a.txt.0123456789ab.ostrel-download 1156 7200000005", "download"}
        << QString();
    // A deletion of own files whose DELETE failed must not record a changed file as synced:
    // the next sync now sends it.
    QTest::newRow("seed 16: sync-incomplete") << QStringList{"create report.pdf 543 1600006",
                                                             "import b.txt 2350 1600009",
                                                             "sync",
                                                             "fault 5xx 2",
                                                             "change report.pdf 1197 1600012",
                                                             "delete-own yes 3",
                                                             "sync"}
                                              << QString();
    // A download cancelled while its manifest cannot be written: one end, not two.
    QTest::newRow("seed 899511014: final-line")
        << QStringList{"put other a%20b.txt 2539 1101400006",
                       "put other d2/메모.txt 2475 1101400009", "fs ENOSPC flush 2",
                       "cancel download 5"}
        << QString();
    // A download is killed after writing a file, and the server then gets other content for
    // it: the next download must not keep the client's own file as a local edit.
    QTest::newRow("seed 899511044: kept-unedited")
        << QStringList{"put other d2/메모.txt 1239 1104400006",
                       "put other d2/사진.jpg 3435 1104400007",
                       "put other 새%20폴더/notes.md 504 1104400008",
                       "kill download 6 after",
                       "put own d2/사진.jpg 2960 1104400017",
                       "download"}
        << "files of a killed download kept";
    // Neither the manifest nor the file can be opened: the client cannot show the file
    // unedited, and keeping it is the safe choice (a false finding of a long run).
    QTest::newRow("seed 899511028: kept-unedited")
        << QStringList{"put own notes.md 66382 1102800007", "download", "fs EACCES open 0",
                       "download"}
        << QString();
    // Another member removes a file the sync now has just uploaded: the run ended well, and
    // the file is not on the server.
    QTest::newRow("seed 204873070: sync-incomplete")
        << QStringList{"create b.txt 3757 7307000002", "create 메모.txt 1053 7307000003",
                       "meanwhile 9 remove b.txt", "sync"}
        << QString();
}

void TestAgitation::regressions() {
    QFETCH(QStringList, steps);
    QFETCH(QString, openFault);
    QList<Step> sequence;
    for (const QString& line : std::as_const(steps))
        sequence.append(*Step::fromText(line));
    const SequenceResult result = runSequence(m_server, &m_keyring, sequence, true);
    QVERIFY2(result.harnessError.isEmpty(), qPrintable(result.harnessError));
    // A row of an open fault fails as that fault while it is open, and passes once it is fixed.
    const bool onlyTheOpenFault =
        !openFault.isEmpty() && !result.findings.isEmpty() &&
        std::all_of(result.findings.cbegin(), result.findings.cend(), [&](const Finding& f) {
            const KnownFault* known = knownFaultOf(f);
            return known && known->name == openFault;
        });
    if (onlyTheOpenFault)
        QEXPECT_FAIL("", qPrintable(knownFaultOf(result.findings.first())->reason), Abort);
    QVERIFY2(result.findings.isEmpty(), qPrintable(report(result.findings)));
}

void TestAgitation::sameSeedSameRun_data() {
    QTest::addColumn<QStringList>("kinds");
    QTest::newRow("a request fault, a file-system fault and a kill")
        << QStringList{"fault", "fs", "kill"};
    // Automatic sync's timers move forward only with the steps.
    QTest::newRow("a request fault with the switch on, the watch, settling and polls")
        << QStringList{"fault", "watch", "settled", "poll"};
}

void TestAgitation::sameSeedSameRun() {
    // The first seed whose steps hold these kinds: each step sends the same requests, meets
    // the same faults and logs the same lines in both plays.
    QFETCH(QStringList, kinds);
    QList<Step> steps;
    for (quint64 seed = 1; steps.isEmpty(); ++seed) {
        steps = generateSequence(seed, kReplayedSteps);
        QSet<QString> present;
        for (const Step& step : std::as_const(steps))
            present.insert(step.kind);
        if (!std::all_of(kinds.cbegin(), kinds.cend(),
                         [&](const QString& kind) { return present.contains(kind); }))
            steps.clear();
    }
    const SequenceResult first = runSequence(m_server, &m_keyring, steps);
    const SequenceResult second = runSequence(m_server, &m_keyring, steps);
    QVERIFY2(first.harnessError.isEmpty(), qPrintable(first.harnessError));
    QVERIFY2(first.faultsFired > 0, "the seed fired no fault");
    QCOMPARE(second.journal, first.journal);
}

void TestAgitation::randomSequences_data() {
    QTest::addColumn<quint64>("seed");
    const int seeds = StallMeter::applies() ? kSuiteSeeds : kSuiteSeeds / 3;
    for (int i = 1; i <= seeds; ++i)
        QTest::addRow("seed %d", i) << quint64(i);
}

void TestAgitation::randomSequences() {
    QFETCH(quint64, seed);
    const QList<Step> steps = generateSequence(seed, kSuiteSteps);
    const SequenceResult result = runSequence(m_server, &m_keyring, steps);
    QVERIFY2(result.harnessError.isEmpty(), qPrintable(result.harnessError));
    QList<Finding> unknown;
    for (const Finding& finding : result.findings) {
        if (const KnownFault* known = knownFaultOf(finding))
            qInfo().noquote() << "known fault" << known->name << "-" << describe(finding);
        else
            unknown.append(finding);
    }
    if (unknown.isEmpty())
        return;
    const QList<Step> shortest =
        shrinkFinding(m_server, &m_keyring, steps.mid(0, unknown.first().step + 1),
                      unknown.first().invariant, 60);
    QFAIL(
        qPrintable(report(unknown) + QStringLiteral("\nshrunk to:\n") + sequenceAsCode(shortest)));
}

QTEST_GUILESS_MAIN(TestAgitation)
#include "tst_agitation.moc"
