/*
 * Plays a sequence of steps against a sync client, its folder on disk and a development server,
 * and compares the state before and after each step. play() looks up the step's kind, whose run
 * function calls back into the edit, server and command methods here; these describe what they did
 * in a StepRecord. A snapshot of folder, trash, manifest and server then goes to check() with the
 * previous one, kept in m_last. Planned faults and meanwhile changes wait in members until the
 * next runCommand() takes them. setUp() has to succeed before a step is played, since it creates
 * the session, the second member and the first snapshot. The step index drives the clock, so times
 * depend on the sequence and not on the machine.
 */
#include "world.h"

#include "step_kinds.h"

#include "run_task.h"

#include "platform/keychain_credential_store.h"
#include "platform/qt_http_transport.h"
#include "sync/auto_sync.h"
#include "sync/local_edit.h"
#include "sync/manifest.h"
#include "sync/temporary_name.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>

#include <cerrno>
#include <functional>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ostrel::agitation {

using test::runTask;

namespace {
using namespace std::chrono_literals;

const QDateTime kEpoch(QDate(2024, 3, 1), QTime(9, 0), Qt::UTC);
// Bounds more than a single command: the wait for an automatic run to end and the whole life of
// the headless client in runKilled() use it too.
constexpr auto kCommandLimit = 120s;

// The watch's timers never fire on their own: a scan in the middle of a step would make the
// sequence depend on the machine's speed.
Timings quietTimings() {
    Timings timings;
    timings.scanDebounce = 24h;
    timings.periodicScan = 24h;
    // Nor do the automatic sync's: the steps move its time forward.
    timings.autoSettle = 24h;
    timings.autoPoll = 24h;
    timings.autoRetry = 24h;
    timings.autoRetryCap = 24h;
    return timings;
}

// Gives empty bytes when the file cannot be opened, which includes a symbolic link as the last
// part of the path, because of O_NOFOLLOW. A read interrupted by a signal is tried again; any
// other read error ends the loop with what was read so far.
QByteArray readWhole(const QByteArray& path) {
    QByteArray content;
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return content;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        content.append(buffer, got);
    }
    ::close(fd);
    return content;
}

// Calls `visit` with the name and the status (not following links) of each entry of the
// directory, its own "." and ".." left out.
void forEachEntry(const QByteArray& directory,
                  const std::function<void(const QByteArray&, const struct stat&)>& visit) {
    // A directory that does not exist counts as one without entries, so a trash folder that has
    // not been created yet gives an empty map.
    DIR* stream = ::opendir(directory.constData());
    if (!stream)
        return;
    while (const dirent* entry = ::readdir(stream)) {
        const QByteArray name(entry->d_name);
        struct stat status {};
        // An entry whose status cannot be read, for instance because it vanished after readdir
        // named it, is left out.
        if (name != "." && name != ".." &&
            ::lstat((directory + '/' + name).constData(), &status) == 0)
            visit(name, status);
    }
    ::closedir(stream);
}

// Every regular file below root (names as the file system spells them), by its path below
// root; the client's temporary files apart. `skipMeta`: the folder's own metadata directory is
// looked into for temporary files only.
void walk(const QByteArray& root, const QByteArray& relative, bool skipMeta,
          QMap<QByteArray, QByteArray>& files, QMap<QByteArray, QByteArray>* temporaries) {
    const QByteArray directory = relative.isEmpty() ? root : root + '/' + relative;
    forEachEntry(directory, [&](const QByteArray& name, const struct stat& status) {
        const QByteArray path = relative.isEmpty() ? name : relative + '/' + name;
        // The status comes from lstat, so a symbolic link is neither a directory nor a regular
        // file here: it is not followed and not listed.
        if (S_ISDIR(status.st_mode)) {
            // Receives the ordinary files of the metadata directory and is dropped after this
            // entry, while the temporaries map is still passed down. Only ".ostrel" directly below
            // root is treated so: "a/.ostrel" is walked like any other directory.
            QMap<QByteArray, QByteArray> meta;
            const bool isMeta = skipMeta && relative.isEmpty() && name == ".ostrel";
            walk(root, path, false, isMeta ? meta : files, temporaries);
        } else if (S_ISREG(status.st_mode)) {
            const QByteArray content = readWhole(root + '/' + path);
            // Without a temporaries map, as for the trash, a file with a temporary name is listed
            // among the ordinary files.
            if (temporaries && isTemporarySiblingName(name))
                temporaries->insert(path, content);
            else
                files.insert(path, content);
        }
    });
}

void makeParents(const QByteArray& path) {
    // The search starts at index 1 to pass over the leading slash. For "/a/b/c" it makes "/a" and
    // "/a/b" but not "c", which is left to the caller. The result of mkdir is ignored because most
    // parents already exist; a real failure shows when the caller opens or renames the file.
    for (qsizetype slash = path.indexOf('/', 1); slash > 0; slash = path.indexOf('/', slash + 1))
        ::mkdir(path.left(slash).constData(), 0777);
}

// Removes the files below root whose names are not UTF-8: Qt cannot name them, so the
// temporary home could not remove them when it goes.
void removeNamesNotText(const QByteArray& root) {
    // Works on raw bytes and system calls throughout, since a QString could not carry such a name
    // back to the file system unchanged.
    forEachEntry(root, [&](const QByteArray& name, const struct stat& status) {
        const QByteArray path = root + '/' + name;
        if (!QByteArrayView(name).isValidUtf8())
            ::unlink(path.constData());
        else if (S_ISDIR(status.st_mode))
            removeNamesNotText(path);
    });
}

bool setModified(int fd, const QDateTime& time) {
    const qint64 ms = time.toMSecsSinceEpoch();
    // Splits milliseconds into seconds and nanoseconds: 1500 ms becomes 1 s and 500000000 ns. The
    // first entry is the access time, the second the modification time, and both get the same
    // value.
    const timespec times[2] = {{time_t(ms / 1000), long(ms % 1000) * 1000000},
                               {time_t(ms / 1000), long(ms % 1000) * 1000000}};
    return ::futimens(fd, times) == 0;
}

QString isoTime(const QDateTime& time) {
    return time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + u'Z';
}

// Lines of the reference server's log that record an answered request.
qsizetype answeredRequests(const QByteArray& log) {
    // Matches whole lines such as "devserver: GET /sync/files 200". The multiline option makes ^
    // and $ hold at each line of the log instead of only at its two ends.
    static const QRegularExpression line(QStringLiteral("^devserver: [A-Z]+ \\S+ \\d{3}$"),
                                         QRegularExpression::MultilineOption);
    qsizetype count = 0;
    for (auto it = line.globalMatch(QString::fromUtf8(log)); it.hasNext(); it.next())
        ++count;
    return count;
}
} // namespace

// The keyring may be null; the client then gets no keychain store and runCommand() skips its
// keyring waits. The session itself is only created in setUp().
World::World(DevServerFixture& server, PausableKeyring* keyring)
    : m_server(server), m_keyring(keyring) {}

World::~World() {
    // The order matters: the armed fault goes first so that it does not outlive this world, then
    // the names Qt cannot handle are removed while the home still exists, and only then does the
    // session go. The session is null if setUp() never created it.
    disarmFsFault();
    if (m_session)
        removeNamesNotText(QFile::encodeName(m_session->home.path()));
    m_session.reset();
}

QDateTime World::now() const {
    // One minute per step: step 3 happens at 09:03 on the day of kEpoch. The time stands still
    // within a step, so everything it writes or sends carries the same time.
    return kEpoch.addSecs(60LL * m_index);
}

QByteArray World::absolute(const QByteArray& relative) const {
    // Joins bytes, not text, so that a step can name a file whose name is not valid UTF-8.
    return QFile::encodeName(m_session->folder) + '/' + relative;
}

bool World::setUp(QString* error) {
    test::ClientOptions options;
    // The client's clock is this world's clock. The lambda holds a bare pointer to the world,
    // which is why the session must not outlive it.
    options.now = [this] {
        return now();
    };
    if (m_keyring) {
        // Counts the worlds of this process, so each one with a keyring gets a service name of its
        // own and does not find the credentials an earlier one stored.
        static int worlds = 0;
        m_keyringService = QStringLiteral("Ostrel agitation %1").arg(++worlds);
        options.credentials =
            std::make_shared<KeychainCredentialStore>(m_keyringService, kKeyringLimit);
    }
    m_session = std::make_unique<SyncSession>(m_server, options);
    m_control = std::make_shared<QtHttpTransport>();
    // Each call makes a new FaultingTransport around the transport it is given and keeps it in
    // m_transport too, so runCommand() arms and inspects the one handed out last. The control
    // transport is shared between them.
    m_session->wrapTransport = [this](std::shared_ptr<HttpTransport> recording) {
        m_transport = std::make_shared<FaultingTransport>(
            std::move(recording), m_control, QUrl(m_server.baseUrl()), m_server.apiKey().toUtf8());
        return m_transport;
    };
    if (!m_session->start(quietTimings())) {
        *error = m_session->error;
        return false;
    }
    const auto other = m_session->addMember(QStringLiteral("other"), QStringLiteral("admin"));
    if (!other) {
        *error = QStringLiteral("the other member could not join the group");
        return false;
    }
    m_other = *other;
    if (!m_session->registerFolder()) {
        *error = QStringLiteral("the sync folder could not be registered");
        return false;
    }
    // Sign-in finds the folder and the sync folder again through these.
    runTask(state().saveSelectedGroupShareSettings());
    runTask(state().refreshGroupDetails());
    m_dropFolder = m_session->home.filePath(QStringLiteral("dropped"));
    // Read from the environment here and kept, so a later change of XDG_DATA_HOME does not move
    // the place where snapshots look for trashed files.
    m_trash = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Trash/files");
    // The baseline the first played step is compared with, hence taken after the folder has been
    // registered.
    m_last = snapshot(error);
    // Success is judged by the text alone, so the caller has to pass in an empty string.
    return error->isEmpty();
}

void World::buildState(bool first) {
    // With first false the program is restarted on the same home before the group's details are
    // read again.
    if (!first)
        m_session->restart(quietTimings());
    runTask(state().refreshGroupDetails());
}

// ---- the member's edits ----

void World::forget(const QByteArray& relative) {
    // Has to run before the member's own edit destroys the content, because it reads the file to
    // learn what is no longer owed to the member. A missing or non-regular file changes nothing.
    struct stat status {};
    const QByteArray path = absolute(relative);
    if (::lstat(path.constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return;
    const QByteArray present = readWhole(path);
    // Looks for the content, not the path, and erases a single entry. If two files both hold "a"
    // and one is overwritten, one entry for "a" stays and the other copy is still looked after.
    const auto held = std::find_if(m_precious.begin(), m_precious.end(),
                                   [&](const Precious& p) { return p.content == present; });
    if (held != m_precious.end())
        m_precious.erase(held);
}

void World::writeLocal(const QByteArray& relative, const QByteArray& content, bool inPlace,
                       StepRecord& record) {
    const QByteArray path = absolute(relative);
    makeParents(path);
    // Must come before the open below: O_TRUNC empties the file, and its old content could no
    // longer be found in m_precious.
    forget(relative);
    // In place means the existing file is opened without O_CREAT or O_TRUNC, so its inode stays
    // and a missing file is left missing. Otherwise the file is created or emptied first.
    const int fd = inPlace
                       ? ::open(path.constData(), O_WRONLY | O_CLOEXEC)
                       : ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (!inPlace)
            record.harnessError = QStringLiteral("cannot write ") + QString::fromUtf8(relative);
        return; // nothing to change in place
    }
    // The cut after the write matters in place: writing 4 bytes over a file of 10 leaves 6 old
    // bytes at the end until ftruncate removes them. The time is set last because both calls
    // change it.
    if (::pwrite(fd, content.constData(), size_t(content.size()), 0) != content.size() ||
        ::ftruncate(fd, content.size()) != 0 || !setModified(fd, now()))
        record.harnessError = QStringLiteral("cannot write ") + QString::fromUtf8(relative);
    ::close(fd);
    m_precious.append({content, relative});
    record.memberWrote.insert(relative, content);
    addKnown(content);
}

void World::truncateLocal(const QByteArray& relative, qint64 size, StepRecord& record) {
    const QByteArray path = absolute(relative);
    const int fd = ::open(path.constData(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    // Read before the cut, because the part that is kept is worked out from the old content.
    const QByteArray old = readWhole(path);
    forget(relative);
    // The smaller of the two sizes is used so that the file never grows: a size of 100 on a file
    // of 40 bytes keeps all 40, and old.left(100) gives the same 40 bytes for the records.
    if (::ftruncate(fd, std::min<qint64>(size, old.size())) != 0 || !setModified(fd, now()))
        record.harnessError = QStringLiteral("cannot truncate ") + QString::fromUtf8(relative);
    ::close(fd);
    m_precious.append({old.left(size), relative});
    record.memberWrote.insert(relative, old.left(size));
    addKnown(old.left(size));
}

void World::removeLocal(const QByteArray& relative, StepRecord& record) {
    // The content has to be read while the file is still there, so this precedes the unlink. A
    // removal that fails is not recorded as the member's.
    forget(relative);
    if (::unlink(absolute(relative).constData()) != 0)
        return;
    record.memberRemoved.insert(relative);
}

void World::renameLocal(const QByteArray& from, const QByteArray& to, StepRecord& record) {
    struct stat status {};
    if (::lstat(absolute(from).constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return;
    const QByteArray target = absolute(to);
    makeParents(target);
    const QByteArray moved = readWhole(absolute(from));
    // The rename replaces whatever is at the target, so that content is given up. The source is
    // not forgotten: its content lives on, and the loop below only moves its entries to the new
    // path.
    forget(to);
    if (::rename(absolute(from).constData(), target.constData()) != 0)
        return;
    for (Precious& precious : m_precious) {
        if (precious.path == from)
            precious.path = to;
    }
    // A rename is recorded as a removal of the old path and a write of the new one with the same
    // content, the terms in which the other edits are recorded.
    record.memberRemoved.insert(from);
    record.memberWrote.insert(to, moved);
}

void World::makeLocalDirectory(const QByteArray& relative, StepRecord&) {
    // makeParents() leaves out the last part of a path, so an invented child "x" makes it create
    // the directory itself. No "x" is created.
    makeParents(absolute(relative) + "/x");
}

QString World::dropSource(const QByteArray& name, const QByteArray& content, StepRecord& record) {
    // Each dropped file gets a numbered directory, so two drops of "a.txt" become "1/a.txt" and
    // "2/a.txt" and do not overwrite each other.
    const QString directory = m_dropFolder + u'/' + QString::number(++m_dropped);
    QDir().mkpath(directory);
    QFile file(directory + u'/' + QFile::decodeName(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        record.harnessError = QStringLiteral("cannot write a file to drop");
    // Dropped content is kept apart from m_precious: it lies outside the sync folder, and the
    // member has not written it there.
    record.droppedContents.append(content);
    addKnown(content);
    return file.fileName();
}

// ---- changes on the server ----

void World::serverPut(bool byOther, const QString& path, const QByteArray& content,
                      StepRecord& record) {
    const DevServerFixture::Account& who = byOther ? m_other : m_session->account;
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("member_id"), QString::number(who.id));
    query.addQueryItem(QStringLiteral("folder_id"), QString::number(*state().syncFolderId));
    // Encoded by hand because QUrlQuery leaves a plus sign as it stands, which form decoding reads
    // as a space. "a+b.txt" travels as "a%2Bb.txt".
    query.addQueryItem(QStringLiteral("relative_path"),
                       QString::fromLatin1(QUrl::toPercentEncoding(path)));
    query.addQueryItem(QStringLiteral("modified_at"), isoTime(now()));
    const auto reply = m_server.request("PUT", QStringLiteral("/sync/files?") + query.query(),
                                        content, who.token, "application/octet-stream");
    // Counted before the status is looked at, since a refused request was sent all the same.
    ++record.testChanges[QStringLiteral("PUT /sync/files ")];
    if (reply.status < 200 || reply.status > 299) {
        record.harnessError = QStringLiteral("the server refused %1: %2 %3")
                                  .arg(path)
                                  .arg(reply.status)
                                  .arg(QString::fromUtf8(reply.body));
        return;
    }
    addKnown(content);
    // Remembers the step of the latest change to this path, beside the per-step set in the record.
    m_serverChangedAt.insert(path, m_index);
    record.serverTouched.insert(path);
}

void World::serverRemove(const QString& path, StepRecord& record) {
    // Deletion goes by id while steps speak of paths, so the id is looked up in a fresh listing
    // first. The second member does the deleting. If no entry has the path, nothing is deleted or
    // recorded.
    const auto listing = m_server.request("GET",
                                          QStringLiteral("/sync/files?member_id=%1&folder_id=%2")
                                              .arg(m_other.id)
                                              .arg(*state().syncFolderId),
                                          {}, m_other.token);
    for (const auto& file : listing.json()) {
        if (QString::fromStdString(file.value("relative_path", std::string())) != path)
            continue;
        const auto reply = m_server.request("DELETE",
                                            QStringLiteral("/sync/files/%1?member_id=%2")
                                                .arg(file.value("id", qint64{0}))
                                                .arg(m_other.id),
                                            {}, m_other.token);
        ++record.testChanges[QStringLiteral("DELETE /sync/files/")];
        if (reply.status != 200)
            record.harnessError = QStringLiteral("the server did not delete ") + path;
        m_serverChangedAt.insert(path, m_index);
        record.serverTouched.insert(path);
    }
}

// ---- commands ----

void World::planRequestFault(int request, RequestFault fault) {
    m_plannedRequests.insert(request, fault);
}

void World::planMeanwhile(int request, const Step& change) {
    // Several changes may be planned for the same request; they run in the order in which they
    // were planned.
    m_plannedMeanwhile.append({request, change});
}

bool World::awaitServerQuiet(qsizetype logMark, qsizetype expectedLines) {
    // Asks for at least the expected number, because the log may also hold lines for requests
    // outside the command. QTest::qWaitFor keeps the event loop running, so callbacks can fire
    // during the wait.
    return QTest::qWaitFor(
        [&] { return answeredRequests(m_server.serverLogSince(logMark)) >= expectedLines; }, 30000);
}

// Arms what was planned, runs the operation, then waits for everything it set in motion before
// reading results: the automatic run, the keyring, the open requests and the server's log. Without
// these waits, late effects would land in the next step. A guarded operation goes through the
// client's runBusy(), an unguarded one is awaited directly.
void World::runCommand(const QString& name, const std::function<QCoro::Task<>()>& operation,
                       StepRecord& record, bool guarded, int cancelAt) {
    record.kind = StepRecord::Kind::Command;
    record.command = name;
    record.ran = true;
    state().activityLog.clear();
    m_session->ui.messages.clear();
    m_transport->beginCommand();
    // The plans are moved out with std::exchange here and below, so each serves one command and
    // the next starts with none.
    m_transport->faults = std::exchange(m_plannedRequests, {});
    // Zero or less means no cancel. The action runs when the transport reaches that request and
    // refers to the caller's record, which outlives the command.
    if (cancelAt > 0) {
        m_transport->actions[cancelAt].append([this, &record] {
            record.cancelAsked = true;
            state().cancelRun();
        });
    }
    for (const auto& [request, change] : std::exchange(m_plannedMeanwhile, {})) {
        // The change is copied into the lambda because the list it comes from is gone after this
        // loop.
        m_transport->actions[request].append([this, change, &record] {
            const StepKind* kind = stepKind(change.kind);
            // The change writes to a record of its own, so it cannot overwrite the command's kind,
            // name or lines. Only what it did to the folder and the server, and a harness error,
            // are merged back.
            StepRecord changed;
            if (kind)
                kind->run(*this, change, changed);
            record.memberRemoved += changed.memberRemoved;
            record.memberWrote.insert(changed.memberWrote);
            for (auto it = changed.testChanges.cbegin(); it != changed.testChanges.cend(); ++it)
                record.testChanges[it.key()] += it.value();
            record.serverTouched += changed.serverTouched;
            if (!changed.harnessError.isEmpty())
                record.harnessError = changed.harnessError;
        });
    }
    const std::optional<FsFault> fsFault = std::exchange(m_plannedFs, std::nullopt);
    if (fsFault)
        armFsFault(*fsFault);
    // Taken before the operation starts, so that lines of earlier steps are not counted as answers
    // to this command.
    const qsizetype logMark = m_server.serverLogMark();
    record.logMark = logMark;
    const std::optional<std::chrono::milliseconds> keyringDelay =
        std::exchange(m_plannedKeyringDelay, std::nullopt);
    if (keyringDelay && m_keyring) {
        m_keyring->pause();
        m_keyring->resumeAfter(*keyringDelay);
        record.faultsFired.append(
            QStringLiteral("the keyring answered %1 ms late").arg(keyringDelay->count()));
    }

    m_stall.start();
    try {
        if (guarded)
            runTask(state().runBusy(operation), kCommandLimit);
        else
            runTask(operation(), kCommandLimit);
    } catch (const std::runtime_error& failure) {
        // An exception is kept as text instead of leaving this method, so the waits and the
        // disarming below still take place.
        record.escaped = QString::fromUtf8(failure.what());
    } catch (const std::exception& failure) {
        record.escaped = QString::fromUtf8(failure.what());
    }
    // An automatic run the command started (a sign-in that starts the watch with the switch on,
    // a step of automatic sync) belongs to its step.
    const auto quiet = [this] {
        // The client may have no state at this point, so that is checked before state() is used.
        // No automatic sync counts as quiet.
        const AutoSync* automatic = m_session->state ? state().autoSync.get() : nullptr;
        return !automatic || automatic->isQuiet();
    };
    if (!QTest::qWaitFor(quiet, int(std::chrono::milliseconds(kCommandLimit).count())))
        record.harnessError = QStringLiteral("an automatic run did not end");
    m_stall.stop();
    record.stallBusyMs = m_stall.longestBusyMs();
    record.stallGapMs = m_stall.longestGapMs();
    // The next step must not begin with the keyring still paused, or it would meet a delay that
    // was not planned for it.
    if (m_keyring && !QTest::qWaitFor([this] { return !m_keyring->isPaused(); }, 30000))
        record.harnessError = QStringLiteral("the keyring did not answer again");

    if (fsFault) {
        // Gives the number of calls that failed. Zero means the command never reached the fault,
        // so it neither appears in the record nor excuses a failed run.
        if (const int failed = disarmFsFault(); failed > 0) {
            record.faultsFired.append(
                QStringLiteral("%1 on %2 (%3 calls)")
                    .arg(errorName(fsFault->error), operationName(fsFault->operation))
                    .arg(failed));
            if (fsFault->operation == localfs::Operation::Lock)
                record.lockFailed = true;
            if (fsFault->operation == localfs::Operation::Open)
                record.openFailed = true;
            // A file system without locks is one the client works on: that alone never
            // excuses a failed run.
            if (fsFault->error != ENOLCK)
                record.mayFail = true;
        }
    }
    // The outcomes are copied only once no request is under way, since until then an entry may
    // still lack its final outcome.
    if (!QTest::qWaitFor([&] { return m_transport->inFlight() == 0; }, 30000))
        record.harnessError = QStringLiteral("a request of the command never ended");
    record.sent = m_transport->sent;
    for (const FaultingTransport::Fired& fired : std::as_const(m_transport->fired)) {
        record.faultsFired.append(faultName(fired.fault) + QStringLiteral(" at ") +
                                  QString::fromLatin1(fired.method) + u' ' + fired.path);
        record.mayFail = true;
    }
    if (!m_transport->armingError.isEmpty())
        record.harnessError = QStringLiteral("a fault was not armed: ") + m_transport->armingError;
    // Works out how many log lines to wait for: one per fired fault for its arming request, plus
    // one per request that left. With one fault and five requests, one of them cancelled, that is
    // 1 + 4 = 5.
    qsizetype reached = m_transport->fired.size(); // the arming requests
    for (const FaultingTransport::Sent& sent : std::as_const(record.sent)) {
        // Not sent at all: cancelled before it left, or its file could not be opened.
        reached += sent.outcome == u"cancelled" || sent.outcome == u"file" ? 0 : 1;
    }
    if (!awaitServerQuiet(logMark, reached))
        record.harnessError = QStringLiteral("the server did not log every request");
    // A fault the command did not use up goes with it: one it did not reach is not armed for
    // the requests the next steps send outside a command (a page's lists read again).
    m_transport->faults.clear();
    if (!m_transport->fired.isEmpty() && !m_server.clearFaults())
        record.harnessError = QStringLiteral("the server's faults could not be cleared");

    // Goes through the log from its last entry to its first and drops the first seven characters
    // of each, so record.lines has the reverse order of activityLog.
    for (auto it = state().activityLog.crbegin(); it != state().activityLog.crend(); ++it)
        record.lines.append(it->mid(7));
    record.messages = m_session->ui.messages;
}

void World::runAutomatic(const std::function<QCoro::Task<>()>& trigger, StepRecord& record,
                         bool needsAutomatic) {
    // Returns with the record untouched, as a command that did not run, when the page is not shown
    // or the trigger needs an automatic sync that does not exist.
    if (!pageShown() || (needsAutomatic && !state().autoSync))
        return;
    runCommand(QStringLiteral("auto"), trigger, record, false);
}

void World::rescanWatched(StepRecord& record) {
    record.kind = StepRecord::Kind::Plan;
    // The notifications of the steps before reach the client first.
    QCoreApplication::processEvents();
    QTimer* pending = state().scanDebounceTimer.get();
    // An inactive timer means that no change is waiting to be scanned. Waiting for a new revision
    // would then only run into the time limit.
    if (!state().folderWatchSubscription || !pending || !pending->isActive())
        return;
    // Read before the timer is restarted, so the scan cannot finish unnoticed. The timer was set
    // to 24 hours; starting it again with 0 makes it fire on the next turn of the event loop.
    const quint64 revision = state().localFilesRevision;
    pending->start(0);
    if (!QTest::qWaitFor([&] { return state().localFilesRevision != revision; }, 30000))
        record.harnessError = QStringLiteral("the watch's rescan did not end");
}

// Runs the command in a separate process on the same account and folder, so that it can be killed
// at a chosen request as a crash would end it. The driver reports on standard output: "send" for a
// request, "log" for a line of the activity log, and "stopped" when it has reached the chosen
// point.
void World::runKilled(const QString& command, int request, bool beforeSending, StepRecord& record) {
    record.kind = StepRecord::Kind::Kill;
    record.command = command;
    record.ran = true;
    record.expectedEnds = {command == u"sync" ? QStringLiteral("지금 동기화 완료: ")
                                              : QStringLiteral("서버 기준 내려받기 완료: ")};
    const qsizetype logMark = m_server.serverLogMark();
    record.logMark = logMark;
    QProcess driver;
    driver.setProgram(QStringLiteral(OSTREL_SYNC_DRIVER_BIN));
    driver.setArguments({command, m_server.baseUrl(), m_server.apiKey(),
                         QString::number(m_session->account.id), m_session->account.token,
                         QString::number(m_session->groupId), m_session->folder,
                         QString::number(*state().syncFolderId), QString::number(request),
                         beforeSending ? QStringLiteral("before") : QStringLiteral("after")});
    driver.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    driver.start();
    bool stopped = false;
    // One deadline covers both the wait for "stopped" and the wait for a normal end, so the two
    // together stay within the limit.
    QDeadlineTimer deadline(kCommandLimit);
    while (!stopped) {
        while (driver.canReadLine()) {
            const QString line = QString::fromUtf8(driver.readLine()).trimmed();
            record.driverOutput.append(line);
            stopped = stopped || line == u"stopped";
        }
        // A driver that ends without "stopped" never came to the chosen request; its run is then
        // handled below as a complete one.
        if (stopped || deadline.hasExpired() || driver.state() == QProcess::NotRunning)
            break;
        driver.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
    }
    if (stopped) {
        // QProcess::kill() sends SIGKILL on Unix, so the client gets no chance to tidy up and the
        // folder stays as it was at that moment.
        driver.kill();
        driver.waitForFinished();
        record.killed = true;
        record.faultsFired.append(QStringLiteral("killed at request %1, %2")
                                      .arg(request)
                                      .arg(beforeSending ? QStringLiteral("before sending it")
                                                         : QStringLiteral("once answered")));
    } else {
        if (!driver.waitForFinished(int(std::max<qint64>(1, deadline.remainingTime())))) {
            driver.kill();
            driver.waitForFinished();
            record.escaped = QStringLiteral("the headless client did not finish in time");
        }
        // Output that arrived after the loop's last look is still in the buffer and is added here,
        // blank lines left out.
        for (const QByteArray& line : driver.readAll().split('\n')) {
            if (!line.trimmed().isEmpty())
                record.driverOutput.append(QString::fromUtf8(line).trimmed());
        }
        // A crash or a kill after the deadline gives -1, because the exit code means something
        // only after a normal exit.
        record.driverExit = driver.exitStatus() == QProcess::NormalExit ? driver.exitCode() : -1;
    }
    qsizetype reached = 0;
    for (const QString& line : std::as_const(record.driverOutput)) {
        if (!line.startsWith(QStringLiteral("send ")))
            continue;
        // "send PUT /sync/files my notes.txt" gives the method, the path and then "my notes.txt":
        // the rest is joined again because a file name may contain spaces. The outcome is "?" as
        // the line does not tell it.
        const QStringList words = line.split(u' ');
        record.sent.append({words.value(1).toLatin1(), words.value(2), words.mid(3).join(u' '),
                            QStringLiteral("?")});
        ++reached;
    }
    // The driver announces a request before sending it. Killed at that point after four "send"
    // lines, it has sent only three, and waiting for a fourth answer would time out.
    if (stopped && beforeSending)
        --reached;
    for (const QString& line : std::as_const(record.driverOutput)) {
        if (line.startsWith(QStringLiteral("log ")))
            record.lines.append(line.mid(4));
    }
    // Waits before the restart below, so that a request the killed client left behind is finished
    // before the new client talks to the server.
    if (!awaitServerQuiet(logMark, reached))
        record.harnessError = QStringLiteral("the server did not log every request");
    // The program starts again, and the member signs in.
    buildState(false);
    m_signedIn = true;
}

bool World::tokenInKeyring() {
    // A separate store with this world's service name asks the keyring itself, so the answer does
    // not depend on what the client holds in memory. Any status but Found, a failed read included,
    // gives false.
    KeychainCredentialStore reader(m_keyringService, std::chrono::seconds(10));
    const CredentialStore::ReadResult result = runTask(reader.read(QStringLiteral("api_token")));
    return result.status == CredentialStore::Status::Found;
}

// ---- one step ----

QList<Finding> World::play(const Step& step, int index) {
    // Set before the step runs, because now() and the record of server changes depend on it.
    m_index = index;
    const StepKind* kind = stepKind(step.kind);
    if (!kind)
        return {
            {QStringLiteral("harness"), QStringLiteral("no step named ") + step.kind, index, {}}};
    StepRecord record;
    kind->run(*this, step, record);
    // A failure of the test's own machinery is reported alone and the checks are skipped, so that
    // it is not taken for a fault of the client.
    if (!record.harnessError.isEmpty())
        return {{QStringLiteral("harness"), record.harnessError, index, {}}};
    m_faultsFired += int(record.faultsFired.size());
    // The ids the server gives and the names of the world's home differ from play to play.
    static const QRegularExpression id(QStringLiteral("/[0-9]+(?=/|$| )"));
    QStringList entry{step.toText()};
    for (const FaultingTransport::Sent& sent : std::as_const(record.sent))
        entry.append(QString::fromLatin1(sent.method) + u' ' + sent.path + u' ' +
                     sent.relativePath + QStringLiteral(" -> ") + sent.outcome);
    entry += record.faultsFired;
    entry += record.lines;
    entry += record.messages;
    // What differs between plays is replaced so that journals of the same steps can be compared.
    // "/sync/files/17/download" becomes "/sync/files/#/download"; the lookahead leaves the
    // character after the number in place.
    m_journal.append(entry.join(QStringLiteral(" | "))
                         .replace(id, QStringLiteral("/#"))
                         .replace(m_session->home.path(), QStringLiteral("<home>"))
                         .replace(m_session->loginId, QStringLiteral("<login>")));
    if (m_trace) {
        for (const FaultingTransport::Sent& sent : std::as_const(record.sent))
            qInfo().noquote() << "agitate:        " << sent.method << sent.path << sent.relativePath
                              << "->" << sent.outcome;
        for (const QString& fault : std::as_const(record.faultsFired))
            qInfo().noquote() << "agitate:       fault:" << fault;
        for (const QString& line : std::as_const(record.lines))
            qInfo().noquote() << "agitate:       |" << line;
        for (const QString& message : std::as_const(record.messages))
            qInfo().noquote() << "agitate:       message:" << message;
        if (record.kind == StepRecord::Kind::Command)
            qInfo().noquote() << "agitate:       longest stretch of the window's thread:"
                              << record.stallBusyMs << "ms of CPU," << record.stallGapMs
                              << "ms by the clock";
    }
    QString error;
    const Snapshot after = snapshot(&error);
    if (!error.isEmpty())
        return {{QStringLiteral("harness"), error, index, {}}};
    // The order is needed: check() must see the bookkeeping as the earlier steps left it,
    // remember() then adds this step, and only after both does the new snapshot become the one to
    // compare with.
    QList<Finding> findings = check(m_last, after, record, index);
    remember(m_last, after, record, index);
    m_last = after;
    return findings;
}

Snapshot World::snapshot(QString* error) {
    Snapshot into;
    walk(QFile::encodeName(m_session->folder), {}, true, into.files, &into.temporaries);
    walk(QFile::encodeName(m_trash), {}, false, into.trash, nullptr);
    // Signatures are keyed by QString, so files whose names are not valid UTF-8 appear in the
    // files map only. A file for which no signature can be made is left out as well.
    for (auto it = into.files.cbegin(); it != into.files.cend(); ++it) {
        if (!QByteArrayView(it.key()).isValidUtf8())
            continue;
        const QString relative = QString::fromUtf8(it.key());
        if (const std::optional<QString> signature =
                currentSignature(m_session->folder + u'/' + relative))
            into.signatures.insert(relative, *signature);
    }
    QFile manifest(localSyncManifestPath(m_session->folder));
    // Without a manifest that can be opened, the field keeps its default value and no error is
    // reported.
    if (manifest.open(QIODevice::ReadOnly))
        into.manifest = manifestFilesFromText(manifest.readAll());
    // The result is not needed here: a failure leaves its text in error, which is what the callers
    // look at.
    readServer(into, error);
    return into;
}

bool World::readServer(Snapshot& into, QString* error) {
    const auto listing = m_server.request("GET",
                                          QStringLiteral("/sync/files?member_id=%1&folder_id=%2")
                                              .arg(m_session->account.id)
                                              .arg(*state().syncFolderId),
                                          {}, m_session->account.token);
    // On failure the snapshot is only partly filled, so callers have to look at the error before
    // using it.
    if (listing.status != 200) {
        *error = QStringLiteral("the server's listing failed: %1").arg(listing.status);
        return false;
    }
    for (const auto& file : listing.json()) {
        ServerFile entry;
        entry.id = file.value("id", qint64{0});
        entry.path = QString::fromStdString(file.value("relative_path", std::string()));
        entry.uploader = file.value("uploader_member_id", qint64{0});
        // A replaced file keeps its id: its version is told by the rest of its entry.
        const QString version = QString::fromStdString(file.dump());
        // The key is the whole listing entry as text, so a change in any of its fields leads to a
        // new download, while an unchanged file is fetched once and then served from the cache in
        // later snapshots.
        auto cached = m_serverCache.constFind(version);
        if (cached == m_serverCache.constEnd()) {
            const auto content =
                m_server.request("GET",
                                 QStringLiteral("/sync/files/%1/download?member_id=%2")
                                     .arg(entry.id)
                                     .arg(m_session->account.id),
                                 {}, m_session->account.token);
            if (content.status != 200) {
                *error = QStringLiteral("the server did not send %1: %2")
                             .arg(entry.path)
                             .arg(content.status);
                return false;
            }
            cached = m_serverCache.insert(version, content.body);
        }
        entry.content = *cached;
        into.server.append(entry);
    }
    return true;
}

} // namespace ostrel::agitation
