/*
 * Defines the kinds of step a random sequence is made of. Each entry has a name, a weight and
 * three functions: one draws arguments or answers nullopt when the step makes no sense in the
 * model, one changes the model to what the step should lead to, and one carries the step out on
 * the World and notes in the StepRecord what to expect. The first two run while a sequence is
 * generated, the third when it is played. The arguments in the Step are the link between them, so
 * all three must agree on their order.
 */
#include "step_kinds.h"

#include "world.h"

#include "run_task.h"

#include "sync/auto_sync.h"
#include "sync/safe_path.h"

#include <algorithm>

namespace ostrel::agitation {

using test::runTask;

namespace {
using Args = std::optional<QList<QByteArray>>;

// The pool is small on purpose of collisions: edits, server changes and downloads keep meeting at
// the same paths. pick() chooses by index, so adding, removing or reordering entries changes the
// sequence that a seed gives.
const QList<QByteArray> kNames = {"a.txt",    "b.txt",   "report.pdf", "notes.md", "사진.jpg",
                                  "data.bin", "a b.txt", "ab_c.txt",   "메모.txt", "x.txt"};
const QList<QByteArray> kDirectories = {"d1", "d2", "d1/d3", "새 폴더"};
// Names that are not UTF-8 text: the client cannot send them and leaves them alone.
const QList<QByteArray> kNotText = {"\xff\xfe.txt", "bad\xe9.txt"};
// Server names that only another client makes: two that the download writes to one local file
// ("ab:c.txt" and "ab_c.txt"), one that differs from a local path only in case, and one shaped
// like the client's own temporary file.
const QList<QByteArray> kServerOnly = {"ab:c.txt", "Docs/A.txt",
                                       ".a.txt.0123456789ab.ostrel-download"};

QByteArray num(qint64 value) {
    return QByteArray::number(value);
}

// About one name in twenty is not UTF-8, and about one path in three lies in a directory. The name
// is drawn before the directory; swapping the draws would give other paths for the same seed.
QByteArray pickPath(Random& random) {
    const QByteArray name = random.chance(5) ? random.pick(kNotText) : random.pick(kNames);
    return random.chance(35) ? random.pick(kDirectories) + '/' + name : name;
}

// Mostly 16 to 4000 bytes, and in 8 of 100 cases 65536 to 614400. The lower bound of 16 leaves
// letters after the header that contentFor() writes: "c", a ten-digit id and ":" take 12 bytes, so
// 4 are left to tell contents apart.
qint64 pickSize(Random& random) {
    return random.chance(8) ? random.between(64 * 1024, 600 * 1024) : random.between(16, 4000);
}

// The iteration order of a QHash can differ from run to run. Sorting the keys makes a pick depend
// only on which keys there are and on the number drawn.
template <typename K> QList<K> sortedKeys(const QHash<K, qint64>& hash) {
    QList<K> keys = hash.keys();
    std::sort(keys.begin(), keys.end());
    return keys;
}

bool isText(const QByteArray& bytes) {
    return QByteArrayView(bytes).isValidUtf8();
}

// The local file a server path is written to.
QByteArray localPathOf(const QString& serverPath) {
    return safeLocalPathForRelativePath(QStringLiteral("F"), serverPath).mid(2).toUtf8();
}

// Anything but "yes" counts as no, including an argument that is absent, since Step::arg() then
// gives an empty array.
bool answer(const QByteArray& word) {
    return word == "yes";
}

QByteArray yesNo(Random& random, int yesPercent) {
    return random.chance(yesPercent) ? QByteArrayLiteral("yes") : QByteArrayLiteral("no");
}

// Every name other than "download" gives a sync. The functions hold the world by reference and ask
// it for its state only when they are called, so they must not outlive the world.
std::function<QCoro::Task<>()> commandNamed(World& world, const QString& name) {
    if (name == u"download")
        return [&world] {
            return world.state().downloadRemoteFilesToLocal();
        };
    return [&world] {
        return world.state().syncNow();
    };
}

// Lists, because a step may have more than one acceptable ending: cancel adds a second text to
// these.
const QStringList kSyncEnds = {QStringLiteral("지금 동기화 완료: ")};
const QStringList kDownloadEnds = {QStringLiteral("서버 기준 내려받기 완료: ")};

// What the generator expects of a whole sync now or download.
void expectSync(GeneratorModel& model) {
    // Only the sending half is modelled: each local file whose name is text replaces the server's
    // entry at its path and becomes the member's own. Names that are not text stay local, and
    // nothing is removed on the server or fetched from it.
    for (auto it = model.local.cbegin(); it != model.local.cend(); ++it) {
        if (isText(it.key())) {
            model.server.insert(QString::fromUtf8(it.key()), it.value());
            model.ownOnServer.insert(QString::fromUtf8(it.key()));
        }
    }
}

void expectDownload(GeneratorModel& model) {
    // Every server file lands at its local path, replacing the size known there. Local files that
    // the server lacks stay in the model, so a download adds and replaces but does not delete.
    for (auto it = model.server.cbegin(); it != model.server.cend(); ++it)
        model.local.insert(localPathOf(it.key()), it.value());
}

// The order of the entries and their weights are part of what a seed means: nextStep() walks the
// list with its roll, so a new entry, a moved one or another weight changes the sequences of
// existing seeds. The trailing true marks the kinds that may also build the starting folders.
QList<StepKind> buildKinds() {
    QList<StepKind> kinds;

    // ---- local edits of the member ----
    kinds.append({QStringLiteral("create"), 8,
                  [](Random& random, GeneratorModel& model) -> Args {
                      // The elements of a braced list are evaluated from left to right, so the
                      // path is drawn before the size with every compiler. As arguments of an
                      // ordinary function call their order would be open, and so would the result
                      // of a seed.
                      return QList<QByteArray>{pickPath(random), num(pickSize(random)),
                                               num(model.newContent())};
                  },
                  [](GeneratorModel& model, const Step& step) {
                      // Creating at a path the model already has simply replaces its size.
                      model.local.insert(step.arg(0), step.number(1));
                  },
                  [](World& world, const Step& step, StepRecord& record) {
                      record.kind = StepRecord::Kind::Edit;
                      // The id is read with toULongLong() because it can exceed an int: seed 99999
                      // sets the content base to 9999900000, which Step::number() could not read.
                      // The size fits an int.
                      world.writeLocal(step.arg(0),
                                       contentFor(step.arg(2).toULongLong(), step.number(1)), false,
                                       record);
                  },
                  true});
    kinds.append(
        {QStringLiteral("change"), 6,
         [](Random& random, GeneratorModel& model) -> Args {
             if (model.local.isEmpty())
                 return std::nullopt;
             const QByteArray path = random.pick(sortedKeys(model.local));
             // Also to the same size, which only the time tells apart.
             const qint64 size = random.chance(40) ? model.local.value(path) : pickSize(random);
             // A file that was truncated can be shorter than 16 bytes, and its old size is then
             // raised to 16: a header alone, cut short, could be the same for two contents.
             // Keeping the size therefore works from 16 bytes up.
             return QList<QByteArray>{path, num(std::max<qint64>(size, 16)),
                                      num(model.newContent())};
         },
         [](GeneratorModel& model, const Step& step) {
             model.local.insert(step.arg(0), step.number(1));
         },
         [](World& world, const Step& step, StepRecord& record) {
             record.kind = StepRecord::Kind::Edit;
             world.writeLocal(step.arg(0), contentFor(step.arg(2).toULongLong(), step.number(1)),
                              true, record);
         }});
    kinds.append({QStringLiteral("truncate"), 2,
                  [](Random& random, GeneratorModel& model) -> Args {
                      if (model.local.isEmpty())
                          return std::nullopt;
                      const QByteArray path = random.pick(sortedKeys(model.local));
                      // The new length is 0 to size - 1, so a file that has bytes gets shorter.
                      // For an empty file the bound is raised to 1, because below() needs a
                      // positive number, and the result is 0.
                      return QList<QByteArray>{
                          path, num(random.below(int(std::max<qint64>(1, model.local[path]))))};
                  },
                  [](GeneratorModel& model, const Step& step) {
                      model.local.insert(step.arg(0), step.number(1));
                  },
                  [](World& world, const Step& step, StepRecord& record) {
                      record.kind = StepRecord::Kind::Edit;
                      world.truncateLocal(step.arg(0), step.number(1), record);
                  }});
    kinds.append({QStringLiteral("delete"), 3,
                  [](Random& random, GeneratorModel& model) -> Args {
                      if (model.local.isEmpty())
                          return std::nullopt;
                      return QList<QByteArray>{random.pick(sortedKeys(model.local))};
                  },
                  [](GeneratorModel& model, const Step& step) { model.local.remove(step.arg(0)); },
                  [](World& world, const Step& step, StepRecord& record) {
                      record.kind = StepRecord::Kind::Edit;
                      world.removeLocal(step.arg(0), record);
                  }});
    kinds.append({QStringLiteral("rename"), 3,
                  [](Random& random, GeneratorModel& model) -> Args {
                      if (model.local.isEmpty())
                          return std::nullopt;
                      const QByteArray from = random.pick(sortedKeys(model.local));
                      const QByteArray to = pickPath(random);
                      // Renaming a file to itself would change nothing, so the step is given up
                      // and nextStep() rolls again.
                      if (to == from)
                          return std::nullopt;
                      return QList<QByteArray>{from, to};
                  },
                  [](GeneratorModel& model, const Step& step) {
                      // take() removes the old path and hands over its size in one go; an entry
                      // already at the new path is replaced, as a rename over a file does.
                      model.local.insert(step.arg(1), model.local.take(step.arg(0)));
                  },
                  [](World& world, const Step& step, StepRecord& record) {
                      record.kind = StepRecord::Kind::Edit;
                      world.renameLocal(step.arg(0), step.arg(1), record);
                  }});
    kinds.append(
        {QStringLiteral("mkdir"), 1,
         [](Random& random, GeneratorModel&) -> Args {
             // In 30 of 100 cases the directory gets a further level below it. Directories are
             // kept apart from files in the model, so the kinds that pick a file to change do not
             // pick them.
             return QList<QByteArray>{random.pick(kDirectories) + (random.chance(30) ? "/빈" : "")};
         },
         [](GeneratorModel& model, const Step& step) { model.directories.insert(step.arg(0)); },
         [](World& world, const Step& step, StepRecord& record) {
             record.kind = StepRecord::Kind::Edit;
             world.makeLocalDirectory(step.arg(0), record);
         },
         true});

    // ---- changes on the server: the other member's, or another client of this member ----
    kinds.append({QStringLiteral("put"), 9,
                  [](Random& random, GeneratorModel& model) -> Args {
                      // Three puts in four are the other member's. In 40 of 100 cases a file the
                      // server already has is replaced, and 40 of 100 of those keep its size, so
                      // that the size alone does not show the change.
                      const bool byOther = random.chance(75);
                      QByteArray path;
                      qint64 size = pickSize(random);
                      if (!model.server.isEmpty() && random.chance(40)) {
                          const QString replaced = random.pick(sortedKeys(model.server));
                          path = replaced.toUtf8();
                          if (random.chance(40))
                              size = model.server.value(replaced); // the same size
                      } else if (byOther && random.chance(5)) {
                          path = random.pick(kServerOnly);
                      } else {
                          path = pickPath(random);
                          // A server path is text, so a name that is not UTF-8 cannot be put
                          // there; the step is given up and drawn anew.
                          if (!isText(path))
                              return std::nullopt;
                      }
                      return QList<QByteArray>{byOther ? "other" : "own", path, num(size),
                                               num(model.newContent())};
                  },
                  [](GeneratorModel& model, const Step& step) {
                      const QString path = step.text(1);
                      model.server.insert(path, step.number(2));
                      // The last writer owns the file: when the other member replaces one of the
                      // member's own files, delete-own must no longer expect to delete it.
                      if (step.arg(0) == "own")
                          model.ownOnServer.insert(path);
                      else
                          model.ownOnServer.remove(path);
                  },
                  [](World& world, const Step& step, StepRecord& record) {
                      record.kind = StepRecord::Kind::Server;
                      world.serverPut(step.arg(0) == "other", step.text(1),
                                      contentFor(step.arg(3).toULongLong(), step.number(2)),
                                      record);
                  },
                  true});
    kinds.append({QStringLiteral("remove"), 3,
                  [](Random& random, GeneratorModel& model) -> Args {
                      if (model.server.isEmpty())
                          return std::nullopt;
                      return QList<QByteArray>{random.pick(sortedKeys(model.server)).toUtf8()};
                  },
                  [](GeneratorModel& model, const Step& step) {
                      model.server.remove(step.text(0));
                      // Removed from both collections, as ownOnServer should name only files that
                      // are in server.
                      model.ownOnServer.remove(step.text(0));
                  },
                  [](World& world, const Step& step, StepRecord& record) {
                      record.kind = StepRecord::Kind::Server;
                      world.serverRemove(step.text(0), record);
                  }});

    // ---- commands of the member ----
    const auto whenSignedIn = [](Random&, GeneratorModel& model) -> Args {
        if (!model.signedIn)
            return std::nullopt;
        return QList<QByteArray>{};
    };
    kinds.append({QStringLiteral("sync"), 10, whenSignedIn,
                  [](GeneratorModel& model, const Step&) {
                      // A planned fault is meant for the next command, so each command frees the
                      // model for another one. The fault kinds draw nothing while this flag is
                      // set.
                      model.faultPlanned = false;
                      expectSync(model);
                  },
                  [](World& world, const Step&, StepRecord& record) {
                      // Checked again when the step is played, although the generator only draws
                      // it when signed in: a shrunken or pasted sequence may lack the sign-in
                      // before it, and a fault may have made that sign-in fail. The step then does
                      // nothing and leaves no expected ending.
                      if (!world.pageShown())
                          return;
                      record.expectedEnds = kSyncEnds;
                      world.runCommand(QStringLiteral("sync"),
                                       commandNamed(world, QStringLiteral("sync")), record);
                  }});
    kinds.append({QStringLiteral("download"), 10, whenSignedIn,
                  [](GeneratorModel& model, const Step&) {
                      model.faultPlanned = false;
                      expectDownload(model);
                  },
                  [](World& world, const Step&, StepRecord& record) {
                      if (!world.pageShown())
                          return;
                      record.expectedEnds = kDownloadEnds;
                      world.runCommand(QStringLiteral("download"),
                                       commandNamed(world, QStringLiteral("download")), record);
                  }});
    kinds.append(
        {QStringLiteral("clean"), 4,
         [](Random& random, GeneratorModel& model) -> Args {
             if (!model.signedIn)
                 return std::nullopt;
             // The first answer is for the confirmation and the second for the extra question
             // about a mass deletion.
             return QList<QByteArray>{yesNo(random, 75), yesNo(random, 50)};
         },
         [](GeneratorModel& model, const Step& step) {
             model.faultPlanned = false;
             // Whether the second question comes up is not predicted here. The model expects
             // deletions only when both answers are yes, which holds in either case.
             if (!answer(step.arg(0)) || !answer(step.arg(1)))
                 return;
             for (const QString& path : sortedKeys(model.server)) {
                 if (!model.local.contains(path.toUtf8())) {
                     model.server.remove(path);
                     model.ownOnServer.remove(path);
                 }
             }
         },
         [](World& world, const Step& step, StepRecord& record) {
             if (!world.pageShown())
                 return;
             auto& ui = world.session().ui;
             ui.confirmAnswer = answer(step.arg(0));
             ui.massDeletionAnswer = answer(step.arg(1));
             // The list of questions grows over the session, so its size before the command shows
             // afterwards whether this run asked one.
             const qsizetype asked = ui.massDeletions.size();
             world.runCommand(
                 QStringLiteral("clean"),
                 [&world] { return world.state().cleanRemoteFilesMissingLocally(); }, record);
             const bool massAsked = ui.massDeletions.size() > asked;
             // A no to the mass question counts only if it was asked. With the answers yes and no,
             // the deletion is confirmed when the question did not come up and cancelled when it
             // did. That is known only after the run, so the expected ending is set after the
             // command here.
             record.deletionConfirmed = ui.confirmAnswer && (!massAsked || ui.massDeletionAnswer);
             record.expectedEnds = {record.deletionConfirmed
                                        ? QStringLiteral("서버 파일 정리 완료: 삭제 ")
                                        : QStringLiteral("서버 파일 정리 취소")};
         }});
    kinds.append({QStringLiteral("delete-own"), 3,
                  [](Random& random, GeneratorModel& model) -> Args {
                      if (!model.signedIn || model.ownOnServer.isEmpty())
                          return std::nullopt;
                      return QList<QByteArray>{yesNo(random, 75), num(random.between(1, 3))};
                  },
                  [](GeneratorModel& model, const Step& step) {
                      model.faultPlanned = false;
                      if (!answer(step.arg(0)))
                          return;
                      // Sorted and cut as in the run below: with a, b and c on the server and a
                      // count of 2, a and b go and c stays. The order of a QSet would not give the
                      // same files each time.
                      QList<QString> own = model.ownOnServer.values();
                      std::sort(own.begin(), own.end());
                      for (const QString& path : own.mid(0, step.number(1))) {
                          model.server.remove(path);
                          model.ownOnServer.remove(path);
                      }
                  },
                  [](World& world, const Step& step, StepRecord& record) {
                      if (!world.pageShown())
                          return;
                      DesktopHomeState& state = world.state();
                      // The page's lists are current when the member picks from them.
                      runTask(state.scanFolder());
                      runTask(state.refreshRemoteFiles(false));
                      QStringList own;
                      QSet<QString> local;
                      for (const LocalFileEntry& file : std::as_const(state.localFiles))
                          local.insert(file.relativePath);
                      // The selection is made from files that this member uploaded and that also
                      // exist locally; a file that fails either test is not picked.
                      for (const RemoteFileEntry& file : std::as_const(state.remoteFiles)) {
                          if (file.uploaderMemberId == state.memberId &&
                              local.contains(file.relativePath))
                              own.append(file.relativePath);
                      }
                      own.sort();
                      // Fewer files than the count are taken as they are. With none there is
                      // nothing to select, and the step ends without running the command.
                      own = own.mid(0, step.number(1));
                      if (own.isEmpty())
                          return;
                      // Without this, files selected by an earlier step would be deleted along
                      // with these and would be missing from deletableIds.
                      state.clearSelectedSyncedFiles();
                      const QHash<QString, RemoteFileEntry> byPath = state.remoteFilesByPath();
                      for (const QString& path : std::as_const(own)) {
                          state.setSyncedFileSelected(path, true);
                          // The ids are noted before the command runs, while the list of remote
                          // files still has the entries that are about to be deleted.
                          record.deletableIds.insert(byPath.value(path).id);
                      }
                      world.session().ui.confirmAnswer = answer(step.arg(0));
                      record.deletionConfirmed = answer(step.arg(0));
                      record.expectedEnds = {record.deletionConfirmed
                                                 ? QStringLiteral("선택 파일 서버 삭제 완료: ")
                                                 : QStringLiteral("선택 파일 삭제 취소")};
                      world.runCommand(
                          QStringLiteral("delete-own"),
                          [&world] { return world.state().deleteSelectedSyncedFiles(); }, record);
                  }});
    kinds.append({QStringLiteral("import"), 3,
                  [](Random& random, GeneratorModel& model) -> Args {
                      if (!model.signedIn)
                          return std::nullopt;
                      // Only plain names are drawn, without a directory: the model puts the
                      // imported file directly into the folder under its own name.
                      return QList<QByteArray>{random.pick(kNames), num(pickSize(random)),
                                               num(model.newContent())};
                  },
                  [](GeneratorModel& model, const Step& step) {
                      model.faultPlanned = false;
                      model.local.insert(step.arg(0), step.number(1));
                  },
                  [](World& world, const Step& step, StepRecord& record) {
                      if (!world.pageShown())
                          return;
                      // The source file has to exist before the command starts. Its path is
                      // captured by value, so the command does not depend on this local variable.
                      const QString source = world.dropSource(
                          step.arg(0), contentFor(step.arg(2).toULongLong(), step.number(1)),
                          record);
                      record.expectedEnds = {QStringLiteral("드래그앤드롭 파일 추가: ")};
                      world.runCommand(
                          QStringLiteral("import"),
                          [&world, source] { return world.state().importDroppedFiles({source}); },
                          record, false);
                  }});
    kinds.append(
        {QStringLiteral("cancel"), 3,
         [](Random& random, GeneratorModel& model) -> Args {
             if (!model.signedIn)
                 return std::nullopt;
             // The number goes to runCommand() as its last argument, which the plain sync and
             // download steps leave out.
             return QList<QByteArray>{random.chance(50) ? "sync" : "download",
                                      num(random.between(1, 6))};
         },
         [](GeneratorModel& model, const Step&) { model.faultPlanned = false; },
         [](World& world, const Step& step, StepRecord& record) {
             if (!world.pageShown())
                 return;
             const QString command = step.text(0);
             // Both endings are accepted, since the command may be complete before the
             // cancellation takes effect.
             record.expectedEnds =
                 command == u"sync"
                     ? kSyncEnds + QStringList{QStringLiteral("지금 동기화 취소: ")}
                     : kDownloadEnds + QStringList{QStringLiteral("서버 기준 내려받기 취소: ")};
             world.runCommand(command, commandNamed(world, command), record, true, step.number(1));
         }});
    kinds.append({QStringLiteral("sign-out"), 1, whenSignedIn,
                  [](GeneratorModel& model, const Step&) { model.signedIn = false; },
                  [](World& world, const Step&, StepRecord& record) {
                      if (!world.signedIn())
                          return;
                      record.expectedEnds = {QStringLiteral("로그아웃 완료")};
                      world.runCommand(
                          QStringLiteral("sign-out"), [&world] { return world.state().logout(); },
                          record, false);
                      // Taken from the client's state and not assumed, because a planned fault can
                      // make the command fail.
                      world.setSignedIn(world.state().loggedIn);
                  }});
    // The weight of 30, the largest of all, brings a signed-out sequence back soon, as most member
    // commands do not apply until then. While signed in, drawing this kind only costs nextStep()
    // an attempt.
    kinds.append({QStringLiteral("sign-in"), 30,
                  [](Random&, GeneratorModel& model) -> Args {
                      if (model.signedIn)
                          return std::nullopt;
                      return QList<QByteArray>{};
                  },
                  [](GeneratorModel& model, const Step&) {
                      model.signedIn = true;
                      model.faultPlanned = false;
                  },
                  [](World& world, const Step&, StepRecord& record) {
                      if (world.signedIn())
                          return;
                      DesktopHomeState& state = world.state();
                      state.loginIdController->setText(world.session().loginId);
                      state.passwordController->setText(QStringLiteral("pw-1"));
                      record.expectedEnds = {QStringLiteral("로그인 완료: ")};
                      world.runCommand(
                          QStringLiteral("sign-in"), [&world] { return world.state().login(); },
                          record, false);
                      world.setSignedIn(state.loggedIn);
                      // Without a group (its list failed to load) the member loads it again.
                      if (state.loggedIn && !state.groupId)
                          runTask(state.refreshGroups());
                  }});

    // ---- automatic sync: the switch, and its timers moved forward ----
    kinds.append({QStringLiteral("auto"), 3,
                  [](Random& random, GeneratorModel& model) -> Args {
                      if (!model.signedIn)
                          return std::nullopt;
                      // Leans towards a change: switched off, it is turned on in 80 of 100 cases;
                      // switched on, it is turned off in 80 of 100. In the others the step repeats
                      // the present setting.
                      return QList<QByteArray>{random.chance(model.automatic ? 20 : 80) ? "on"
                                                                                        : "off"};
                  },
                  [](GeneratorModel& model, const Step& step) {
                      model.faultPlanned = false;
                      model.automatic = step.arg(0) == "on";
                      if (model.automatic)
                          expectSync(model); // what changed while nothing watched
                  },
                  [](World& world, const Step& step, StepRecord& record) {
                      const bool on = step.arg(0) == "on";
                      // A lambda that is a coroutine reads its captures from the closure object,
                      // so the function passed here must stay alive until its task has finished.
                      world.runAutomatic(
                          [&world, on]() -> QCoro::Task<> {
                              DesktopHomeState& state = world.state();
                              // The folder watch is started first, and only if there is no
                              // subscription yet, so that the switch is turned on with a watch in
                              // place and a repeated "on" does not start a second one.
                              if (on && !state.folderWatchSubscription)
                                  co_await state.startAsyncFolderSync();
                              co_await state.setAutoSyncEnabled(on);
                          },
                          record, false);
                  }});
    // The watch's rescan after the folder's notifications: the changes it finds start settling.
    kinds.append({QStringLiteral("watch"), 5,
                  [](Random&, GeneratorModel& model) -> Args {
                      if (!model.automatic)
                          return std::nullopt;
                      return QList<QByteArray>{};
                  },
                  [](GeneratorModel&, const Step&) {},
                  [](World& world, const Step&, StepRecord& record) {
                      world.rescanWatched(record);
                  }});
    // The folder settled: what changed is sent.
    kinds.append({QStringLiteral("settled"), 5,
                  [](Random&, GeneratorModel& model) -> Args {
                      if (!model.automatic || !model.signedIn)
                          return std::nullopt;
                      return QList<QByteArray>{};
                  },
                  [](GeneratorModel& model, const Step&) {
                      model.faultPlanned = false;
                      expectSync(model);
                  },
                  [](World& world, const Step&, StepRecord& record) {
                      world.runAutomatic(
                          [&world]() -> QCoro::Task<> {
                              // The object may be absent when the step is played without an "auto"
                              // step before it; the task then finishes without doing anything.
                              if (AutoSync* automatic = world.state().autoSync.get())
                                  automatic->fastForward(true, false);
                              // Nothing is awaited here; the co_return is what makes the lambda a
                              // coroutine, so that it can return a Task.
                              co_return;
                          },
                          record);
                  }});
    // The poll's time came (or a failure's back-off passed): what arrived is fetched.
    kinds.append({QStringLiteral("poll"), 5,
                  [](Random&, GeneratorModel& model) -> Args {
                      if (!model.automatic || !model.signedIn)
                          return std::nullopt;
                      return QList<QByteArray>{};
                  },
                  [](GeneratorModel& model, const Step&) {
                      model.faultPlanned = false;
                      expectDownload(model);
                  },
                  [](World& world, const Step&, StepRecord& record) {
                      world.runAutomatic(
                          [&world]() -> QCoro::Task<> {
                              // The flags are the reverse of those in the settled step: here the
                              // poll is moved forward and the settling is left alone.
                              if (AutoSync* automatic = world.state().autoSync.get())
                                  automatic->fastForward(false, true);
                              co_return;
                          },
                          record);
                  }});

    // ---- faults ----
    kinds.append({QStringLiteral("fault"), 8,
                  [](Random& random, GeneratorModel& model) -> Args {
                      if (model.faultPlanned)
                          return std::nullopt;
                      // These words must be ones that faultNamed() knows; another word would be
                      // reported as a harness error when the step is played.
                      static const QList<QByteArray> names = {"drop", "delay", "5xx", "cut"};
                      return QList<QByteArray>{random.pick(names), num(random.between(1, 10))};
                  },
                  [](GeneratorModel& model, const Step&) { model.faultPlanned = true; },
                  [](World& world, const Step& step, StepRecord& record) {
                      const std::optional<RequestFault> fault = faultNamed(step.text(0));
                      if (!fault) {
                          record.harnessError = QStringLiteral("no fault named ") + step.text(0);
                          return;
                      }
                      // Requests are numbered from 1 within a command. An argument that is absent
                      // or not a number reads as 0, which would match no request, so it is raised
                      // to 1.
                      world.planRequestFault(std::max(1, step.number(1)), *fault);
                  }});
    kinds.append(
        {QStringLiteral("fs"), 4,
         [](Random& random, GeneratorModel& model) -> Args {
             if (model.faultPlanned)
                 return std::nullopt;
             // Each pair is an error and the operation it hits, in the words of errorNamed() and
             // operationNamed(), and only these combinations are drawn.
             static const QList<QList<QByteArray>> faults = {
                 {"ENOSPC", "write"},  {"ENOSPC", "flush"},  {"EACCES", "open"},
                 {"EACCES", "create"}, {"EACCES", "rename"}, {"EACCES", "mkdir"},
                 {"ENOLCK", "lock"},   {"EIO", "flush"}};
             // The third argument says which call fails, 0 meaning every one. Besides ENOLCK,
             // which always gets 0, about 30 of 100 faults hit every call and the others the
             // first, second or third.
             QList<QByteArray> args = random.pick(faults);
             // A file system without locks refuses every lock.
             args.append(args[0] == "ENOLCK" || random.chance(30) ? QByteArrayLiteral("0")
                                                                  : num(random.between(1, 3)));
             return args;
         },
         [](GeneratorModel& model, const Step&) { model.faultPlanned = true; },
         [](World& world, const Step& step, StepRecord& record) {
             const std::optional<int> error = errorNamed(step.text(0));
             const std::optional<localfs::Operation> operation = operationNamed(step.text(1));
             if (!error || !operation) {
                 record.harnessError = QStringLiteral("no such file-system fault");
                 return;
             }
             // The step names the error first and the operation second, while FsFault holds them
             // the other way round.
             world.planFsFault({*operation, *error, step.number(2)});
         }});
    // A change made while the next command runs, as its request n goes out: a local edit of
    // the member, or a change of the other member on the server.
    kinds.append(
        {QStringLiteral("meanwhile"), 4,
         [](Random& random, GeneratorModel& model) -> Args {
             static const QStringList changes = {
                 QStringLiteral("create"), QStringLiteral("change"), QStringLiteral("truncate"),
                 QStringLiteral("delete"), QStringLiteral("rename"), QStringLiteral("put"),
                 QStringLiteral("remove")};
             // Looked up when a step is drawn and not while the list is being built: stepKinds()
             // would then be entered again during the initialisation of its own static list.
             const StepKind* change = stepKind(random.pick(changes));
             std::optional<QList<QByteArray>> args = change->generate(random, model);
             if (!args)
                 return std::nullopt;
             // The change's own arguments follow the request number and its name: "meanwhile 3
             // delete a.txt" deletes a.txt as request 3 goes out. If the inner kind does not
             // apply, neither does this one.
             return QList<QByteArray>{num(random.between(1, 10)), change->name.toUtf8()} + *args;
         },
         [](GeneratorModel& model, const Step& step) {
             // The model takes the change over at once, although it happens only during the next
             // command. mid(2) leaves the inner step the arguments it would have on its own.
             if (const StepKind* change = stepKind(step.text(1)))
                 change->expect(model, Step{step.text(1), step.args.mid(2)});
         },
         [](World& world, const Step& step, StepRecord& record) {
             if (!stepKind(step.text(1))) {
                 record.harnessError = QStringLiteral("no step named ") + step.text(1);
                 return;
             }
             world.planMeanwhile(std::max(1, step.number(0)), Step{step.text(1), step.args.mid(2)});
         }});
    kinds.append({QStringLiteral("keyring-late"), 3,
                  [](Random& random, GeneratorModel& model) -> Args {
                      // Shares the flag with the fault kinds, so a late keyring is not combined
                      // with a request or file-system fault planned by the generator.
                      if (model.faultPlanned)
                          return std::nullopt;
                      // Within the client's wait, or past it.
                      return QList<QByteArray>{random.chance(50) ? "200" : "1500"};
                  },
                  [](GeneratorModel& model, const Step&) { model.faultPlanned = true; },
                  [](World& world, const Step& step, StepRecord&) {
                      world.planKeyringLate(std::chrono::milliseconds(step.number(0)));
                  }});
    kinds.append({QStringLiteral("kill"), 3,
                  [](Random& random, GeneratorModel&) -> Args {
                      return QList<QByteArray>{random.chance(50) ? "sync" : "download",
                                               num(random.between(1, 6)),
                                               random.chance(50) ? "before" : "after"};
                  },
                  [](GeneratorModel& model, const Step&) { model.signedIn = true; },
                  [](World& world, const Step& step, StepRecord& record) {
                      // The last argument picks the moment; any word other than "before" counts as
                      // after.
                      world.runKilled(step.text(0), std::max(1, step.number(1)),
                                      step.arg(2) == "before", record);
                  }});
    return kinds;
}
} // namespace

const QList<StepKind>& stepKinds() {
    // Built once, on the first call, and not changed later. The generator and stepKind() keep or
    // hand out pointers into this list, which stay valid for that reason.
    static const QList<StepKind> kinds = buildKinds();
    return kinds;
}

// A linear search by exact name. A pasted sequence can hold any word, so callers have to be ready
// for nullptr.
const StepKind* stepKind(const QString& name) {
    for (const StepKind& kind : stepKinds()) {
        if (kind.name == name)
            return &kind;
    }
    return nullptr;
}

} // namespace ostrel::agitation
