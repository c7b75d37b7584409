#pragma once

#include "faulting_transport.h"
#include "fs_faults.h"
#include "stall_meter.h"
#include "step.h"

#include "devserver_fixture.h"
#include "pausable_keyring.h"
#include "sync_session.h"

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace ostrel::agitation {

using test::DevServerFixture;
using test::PausableKeyring;
using test::SyncSession;

// An invariant that did not hold after a step.
struct Finding {
    QString invariant; // its short name, e.g. "kept-unedited"
    QString detail;
    int step = -1;      // the index of the step after which it was seen
    QStringList faults; // the faults that fired in that step
};

// Who wrote the present content of a local file.
enum class Writer { Member, Client };

// What the checks see: the folder, the trash and the server at one moment.
struct ServerFile {
    qint64 id = 0;
    QString path;
    qint64 uploader = 0;
    QByteArray content;
};
struct Snapshot {
    QMap<QByteArray, QByteArray> files;       // real-named files below the folder, not .ostrel
    QMap<QByteArray, QByteArray> temporaries; // the client's temporary files, .ostrel included
    QMap<QByteArray, QByteArray> trash;       // the trash's files, by name
    QList<ServerFile> server;
    QHash<QString, QString> signatures; // of the files with text names
    QHash<QString, QString> manifest;   // what the folder's manifest records
};

// What one step did, for the checks after it.
struct StepRecord {
    enum class Kind { Edit, Server, Plan, Command, Kill };
    Kind kind = Kind::Plan;
    QString command;  // the command run ("sync", "download", "clean", ...)
    bool ran = false; // a command that ran (not a no-op for the state it met)
    // How the command ends when no fault gets in its way: the beginnings of its good lines.
    QStringList expectedEnds;
    QStringList lines;    // activity lines it logged, oldest first
    QStringList messages; // transient messages it showed
    QList<FaultingTransport::Sent> sent;
    QStringList faultsFired;
    bool mayFail = false;     // a fault fired that may end the run in failure
    bool lockFailed = false;  // file locking was refused in it
    bool openFailed = false;  // opening a file for reading was refused in it
    bool cancelAsked = false; // the run was cancelled
    bool deletionConfirmed = false;
    QSet<qint64> deletableIds; // for a deletion of own files: the ids selected
    bool killed = false;
    QStringList driverOutput;
    int driverExit = 0;
    qsizetype logMark = 0; // the server's log from the command's start
    qint64 stallBusyMs = 0;
    qint64 stallGapMs = 0;
    QString harnessError;           // the step could not be carried out as meant
    std::optional<QString> escaped; // a failure that escaped the command
    QSet<QByteArray> memberRemoved; // local paths the member removed or renamed away
    // What the member wrote while a command ran, by local path.
    QHash<QByteArray, QByteArray> memberWrote;
    // Change requests the test itself sent meanwhile, as the server logs them ("PUT
    // /sync/files ", "DELETE /sync/files/").
    QHash<QString, int> testChanges;
    QSet<QString> serverTouched;       // server paths changed by others while a command ran
    QList<QByteArray> droppedContents; // contents of files the member dropped for an import
};

// One random sequence's world: a member signed in to a real reference server with a group and
// a local folder in a fresh home, another member of the group, the client's state with its
// transport behind the faulting one and, when a keyring is given, its real credential store
// on that keyring, the headless client for kills, and what the checks remember between steps.
// play() runs one step and checks every invariant after it.
class World {
public:
    // The client's bounded wait for the keyring in these worlds.
    static constexpr std::chrono::milliseconds kKeyringLimit{500};

    // `keyring` (may be null: then the secrets stay in memory) must be running and outlive
    // the world.
    explicit World(DevServerFixture& server, PausableKeyring* keyring = nullptr);
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // False, with the reason, when the world could not be built.
    bool setUp(QString* error);
    // Prints what each step did (requests, faults, lines) as it ends.
    void setTrace(bool trace) { m_trace = trace; }
    // Runs the step and checks every invariant: what did not hold (empty when all did).
    QList<Finding> play(const Step& step, int index);
    // What each step played so far did, one line a step (the requests with their outcomes,
    // the faults that fired, the lines logged), with the folder's path left out: two plays of
    // one sequence give the same journal.
    const QStringList& journal() const { return m_journal; }
    // How many faults fired in the steps played so far.
    int faultsFired() const { return m_faultsFired; }

    // ---- for the steps ----
    SyncSession& session() { return *m_session; }
    // Signed in with a group selected: the shared-folder page and its commands are there.
    bool pageShown() { return m_signedIn && state().groupId.has_value(); }
    DesktopHomeState& state() { return *m_session->state; }
    const DevServerFixture::Account& other() const { return m_other; }
    QByteArray absolute(const QByteArray& relative) const;
    bool signedIn() const { return m_signedIn; }
    // The time the client's clock shows, and the member's edits carry, during the step.
    QDateTime now() const;

    // A member's edit of the local folder (the file's modification time is now()).
    void writeLocal(const QByteArray& relative, const QByteArray& content, bool inPlace,
                    StepRecord& record);
    void truncateLocal(const QByteArray& relative, qint64 size, StepRecord& record);
    void removeLocal(const QByteArray& relative, StepRecord& record);
    void renameLocal(const QByteArray& from, const QByteArray& to, StepRecord& record);
    void makeLocalDirectory(const QByteArray& relative, StepRecord& record);
    // A file outside the folder for the member to drop.
    QString dropSource(const QByteArray& name, const QByteArray& content, StepRecord& record);

    // A change on the server by another client of the member (byOther false) or by the other
    // member.
    void serverPut(bool byOther, const QString& path, const QByteArray& content,
                   StepRecord& record);
    void serverRemove(const QString& path, StepRecord& record);
    const QList<ServerFile>& serverFiles() const { return m_last.server; }

    // Faults and a cancel planned for the next command.
    void planRequestFault(int request, RequestFault fault);
    void planFsFault(const FsFault& fault) { m_plannedFs = fault; }
    // A change (a local edit, or one on the server) made while the next command runs, when its
    // request `request` is about to go out.
    void planMeanwhile(int request, const Step& change);
    // The keyring answers only `delay` after the next command begins.
    void planKeyringLate(std::chrono::milliseconds delay) { m_plannedKeyringDelay = delay; }

    // Runs a command of the member as the page does (through the busy guard when `guarded`),
    // with the planned faults, recording what it did. `cancelAt`: the request before which the
    // member cancels, 0 for none.
    void runCommand(const QString& name, const std::function<QCoro::Task<>()>& operation,
                    StepRecord& record, bool guarded = true, int cancelAt = 0);
    // Automatic sync as a step: `trigger` starts what the switch's timers would (the switch
    // itself, a settling, a poll), and the step lasts until the runs it started have ended.
    // Nothing without a page, nor (when `needsAutomatic`) without automatic sync to act on.
    void runAutomatic(const std::function<QCoro::Task<>()>& trigger, StepRecord& record,
                      bool needsAutomatic = true);
    // The watch's rescan, which its timer would start after the folder's notifications: run now
    // when notifications wait for it, and awaited.
    void rescanWatched(StepRecord& record);
    // Runs sync now or download in the headless client, killed at its request `request`
    // (before sending it, or once its answer arrived), then starts the client again.
    void runKilled(const QString& command, int request, bool beforeSending, StepRecord& record);
    void setSignedIn(bool signedIn) { m_signedIn = signedIn; }

private:
    void buildState(bool first);
    Snapshot snapshot(QString* error);
    bool readServer(Snapshot& into, QString* error);
    QList<Finding> check(const Snapshot& before, const Snapshot& after, const StepRecord& record,
                         int index);
    void remember(const Snapshot& before, const Snapshot& after, const StepRecord& record,
                  int index);
    // Waits until the server logged `expectedLines` requests since the mark: a request it
    // answers late (after a client's time limit) has done what it does.
    bool awaitServerQuiet(qsizetype logMark, qsizetype expectedLines);
    void addKnown(const QByteArray& content) { m_known.insert(content); }
    // The member replaces or removes the file: the content it held is no longer the member's
    // to keep.
    void forget(const QByteArray& relative);

    DevServerFixture& m_server;
    std::unique_ptr<SyncSession> m_session;
    DevServerFixture::Account m_other;
    std::shared_ptr<FaultingTransport> m_transport;
    std::shared_ptr<HttpTransport> m_control;
    StallMeter m_stall;
    QString m_dropFolder;
    QString m_trash;
    int m_index = 0;
    int m_dropped = 0;
    int m_faultsFired = 0;
    QStringList m_journal;
    bool m_signedIn = true;
    bool m_trace = false;

    QMap<int, RequestFault> m_plannedRequests;
    std::optional<FsFault> m_plannedFs;
    QList<std::pair<int, Step>> m_plannedMeanwhile;
    std::optional<std::chrono::milliseconds> m_plannedKeyringDelay;
    PausableKeyring* m_keyring = nullptr;
    QString m_keyringService; // the client's entries in the keyring, apart from other worlds'
    // True when the keyring holds the member's token (read anew, outside the client).
    bool tokenInKeyring();

    // ---- what the checks remember ----
    Snapshot m_last;
    QHash<QByteArray, Writer> m_writer;    // by local relative path
    QHash<QByteArray, int> m_writtenAt;    // the step that wrote the present content
    QHash<QString, int> m_serverChangedAt; // the step of the last change on the server
                                           // by anyone but this client
    // The member's contents not yet on the server, and where the member put them.
    struct Precious {
        QByteArray content;
        QByteArray path;
    };
    QList<Precious> m_precious;
    QSet<QByteArray> m_known;                 // every whole content written by anyone
    QHash<QString, QByteArray> m_serverCache; // server contents by id and version
};

} // namespace ostrel::agitation
