// The invariants checked after every step, and what the checks remember for the next one.
#include "world.h"

#include "sync/safe_path.h"
#include "sync/temporary_name.h"

#include <QMap>
#include <QTest>

namespace ostrel::agitation {

namespace {
// The lines that end a command's run: its final line, its cancel line, a refusal, or the
// failure of the whole run. A transient message (the busy guard's failure) counts as one too.
QStringList finalPrefixes(const QString& command) {
    // Only beginnings are matched, since a line may go on with text that varies. check() adds up
    // the lines that match and wants the total to be one, so an ending left out here makes a good
    // run look as if it never ended.
    if (command == u"sync")
        return {QStringLiteral("지금 동기화 완료: "), QStringLiteral("지금 동기화 취소: "),
                QStringLiteral("그룹을 먼저 선택해야 동기화할 수 있습니다.")};
    if (command == u"download")
        return {QStringLiteral("서버 기준 내려받기 완료: "),
                QStringLiteral("서버 기준 내려받기 실패: "),
                QStringLiteral("서버 기준 내려받기 취소: "),
                QStringLiteral("서버 기준 내려받기 불가: ")};
    if (command == u"clean")
        return {QStringLiteral("서버 파일 정리 완료: 삭제 "), QStringLiteral("서버 파일 정리 취소"),
                QStringLiteral("서버 정리 불가: 그룹 소유자 또는 관리자만 실행할 수 있습니다.")};
    if (command == u"delete-own")
        return {QStringLiteral("선택 파일 서버 삭제 완료: "), QStringLiteral("선택 파일 삭제 취소"),
                QStringLiteral("삭제할 수 있는 내 동기화 파일이 없습니다.")};
    if (command == u"import")
        return {QStringLiteral("드래그앤드롭 파일 추가: "),
                QStringLiteral("그룹을 선택한 뒤 파일을 추가해주세요.")};
    if (command == u"sign-in")
        return {QStringLiteral("로그인 완료: ")};
    if (command == u"sign-out")
        return {QStringLiteral("로그아웃 완료")};
    // "auto" and unlisted commands get an empty list, which matches no line. check() therefore
    // leaves automatic runs out of its count of final lines.
    return {};
}

// Lines that say something failed, in any command.
const QStringList kFailures = {
    QStringLiteral("파일 업로드 실패: "),
    QStringLiteral("파일 읽기 실패: "),
    QStringLiteral("서버 파일 목록 조회 실패: "),
    QStringLiteral("읽기 실패 경로: "),
    QStringLiteral("업로드 불가: "),
    QStringLiteral("서버 파일 내려받기 실패: "),
    QStringLiteral("서버 기준 내려받기 실패: "),
    QStringLiteral("서버 파일 정리 실패: "),
    QStringLiteral("서버 파일 삭제 실패: "),
    QStringLiteral("서버 정리 불가: "),
    QStringLiteral("그룹 목록 불러오기 실패: "),
    QStringLiteral("그룹 상세 불러오기 실패: "),
    QStringLiteral("내 계정 용량 조회 실패: "),
    QStringLiteral("선택 그룹 용량 조회 실패: "),
    QStringLiteral("로컬 동기화 기록 읽기 실패: "),
    QStringLiteral("서버 동기화 폴더 등록 실패: "),
    QStringLiteral("비동기 동기화 감시 오류: "),
    QStringLiteral("선택한 폴더가 없습니다: "),
    QStringLiteral("자동 동기화 실패: "),
    QStringLiteral("자동 동기화 중지: "),
};

bool startsWithAny(const QString& line, const QStringList& prefixes) {
    // An empty list gives false, so a step recorded without expected ends never counts as having
    // ended well.
    return std::any_of(prefixes.cbegin(), prefixes.cend(),
                       [&](const QString& prefix) { return line.startsWith(prefix); });
}

// The local file a server path is written to, below the folder.
QByteArray localPathOf(const QString& serverPath) {
    // The helper takes a folder and a path; with the folder "F", mid(2) cuts the leading "F/"
    // again. Where the helper leaves the path as it is, "a/b.txt" becomes "F/a/b.txt" and then
    // "a/b.txt".
    return safeLocalPathForRelativePath(QStringLiteral("F"), serverPath).mid(2).toUtf8();
}

QByteArray lastSegment(const QByteArray& path) {
    // Without a slash lastIndexOf() gives -1, so the cut starts at 0 and the whole path is the
    // name.
    return path.mid(path.lastIndexOf('/') + 1);
}

// A download that refuses a server file the client must not write (one named like its own
// temporary files) says so in a failure line of that file, and goes on.
bool isExpectedRefusal(const QString& line, const QList<ServerFile>& server) {
    const QString prefix = QStringLiteral("서버 파일 내려받기 실패: ");
    if (!line.startsWith(prefix))
        return false;
    for (const ServerFile& file : server) {
        // The space after the path keeps a file "a" from claiming a line about "ab". The name is
        // judged on the local path, because it is on disk that it would meet the client's
        // temporary files.
        if (line.startsWith(prefix + file.path + u' ') &&
            isTemporarySiblingName(lastSegment(localPathOf(file.path))))
            return true;
    }
    // A failure line for an ordinary name, or for a path the server no longer lists, stays a real
    // failure.
    return false;
}

QString shown(const QByteArray& path) {
    return escapeArgument(path);
}

QSet<QByteArray> contentsOf(const QMap<QByteArray, QByteArray>& files) {
    // Names are dropped and equal contents fall together: of two files with the same bytes, one
    // survivor anywhere is enough for both.
    QSet<QByteArray> contents;
    for (const QByteArray& content : files)
        contents.insert(content);
    return contents;
}

qsizetype countLines(const QByteArray& log, const QByteArray& prefix) {
    qsizetype count = 0;
    // The prefix must stand at the start of a log line; the same text further along does not
    // count.
    for (const QByteArray& line : log.split('\n'))
        count += line.startsWith(prefix) ? 1 : 0;
    return count;
}
} // namespace

QList<Finding> World::check(const Snapshot& before, const Snapshot& after, const StepRecord& record,
                            int index) {
    // The writer lookups below are meant for the paths of `before`, so remember() must not have
    // run for this step yet: it reassigns the writer of changed paths and forgets those that are
    // gone.
    QList<Finding> findings;
    const auto found = [&](const char* invariant, const QString& detail) {
        // Findings pile up rather than end the check, so one step can report several invariants,
        // each with the same step index and faults.
        findings.append({QString::fromLatin1(invariant), detail, index, record.faultsFired});
    };
    // A client that was really killed is no finished command: it owes no final line and may leave
    // temporary files. A kill step whose client ended by itself first is held to the same rules as
    // a command.
    const bool command = record.ran && (record.kind == StepRecord::Kind::Command ||
                                        (record.kind == StepRecord::Kind::Kill && !record.killed));
    const QStringList finals = finalPrefixes(record.command);

    // ---- no crash, no stall, nothing stuck ----
    if (record.escaped) {
        // The kind of finding hangs on the wording of the escaped failure, so changing that phrase
        // where it is raised would turn "stuck" into "escaped".
        found(record.escaped->contains(QStringLiteral("did not finish in time")) ? "stuck"
                                                                                 : "escaped",
              *record.escaped);
    }
    if (record.kind == StepRecord::Kind::Kill && !record.killed && record.driverExit != 0)
        found("crash", QStringLiteral("the headless client ended with %1").arg(record.driverExit));
    if (StallMeter::applies() && record.stallBusyMs > 100)
        found("stall", QStringLiteral("the window's thread ran %1 ms without a break (a gap of "
                                      "%2 ms)")
                           .arg(record.stallBusyMs)
                           .arg(record.stallGapMs));

    // ---- no content of the member lost ----
    QSet<QByteArray> everywhere = contentsOf(after.files) + contentsOf(after.trash);
    // With the server's files added, the set holds each content that still exists in one of the
    // three places. Trash counts as kept, temporary files do not.
    for (const ServerFile& file : after.server)
        everywhere.insert(file.content);
    // The search goes by content, not by path, so a member's file that was renamed or moved aside
    // is not lost.
    for (const Precious& precious : std::as_const(m_precious)) {
        if (everywhere.contains(precious.content))
            continue;
        // Taken for a file as the client left it: the manifest held its very signature.
        const QString path = QString::fromUtf8(precious.path);
        // contains() matters here: value() gives a null string for a missing key, so a path with
        // neither signature nor manifest entry would otherwise compare equal and pass for
        // recorded.
        const bool recorded = before.files.value(precious.path) == precious.content &&
                              before.signatures.contains(path) &&
                              before.manifest.value(path) == before.signatures.value(path);
        // The first bytes and the closing note go in through a single arg() call, so a percent
        // sign in the member's content is not taken for a place marker.
        found("content-lost",
              QStringLiteral("the member's %1 (%2 bytes beginning \"%3\") is neither on disk, "
                             "in the trash nor on the server%4")
                  .arg(shown(precious.path))
                  .arg(precious.content.size())
                  .arg(QString::fromUtf8(precious.content.left(12)),
                       recorded ? QStringLiteral("; the manifest had recorded it as synced, "
                                                 "though it never reached the server")
                                : QString()));
    }
    // Only vanished paths are looked at; a file whose content was replaced is left to the other
    // checks. Renaming away counts as the member's removal.
    for (auto it = before.files.cbegin(); it != before.files.cend(); ++it) {
        if (after.files.contains(it.key()) || record.memberRemoved.contains(it.key()))
            continue;
        // Finding the content in the trash does not excuse the removal, it only adds a hint to the
        // report.
        const bool trashed = contentsOf(after.trash).contains(it.value());
        found("local-file-removed",
              shown(it.key()) + QStringLiteral(" is gone without the member removing it") +
                  (trashed ? QStringLiteral(" (its content is in the trash)") : QString()));
    }

    // ---- nothing kept that the member did not edit ----
    QHash<QByteArray, QByteArray> memberContents; // content -> the path that held it
    // The maps are turned round, from content to path, so of several files with the same content
    // the last one names it. A content can be in both maps, and then it counts as the member's.
    QHash<QByteArray, QByteArray> clientContents;
    for (auto it = before.files.cbegin(); it != before.files.cend(); ++it) {
        // A path with no known writer is taken for the member's, so keeping such a file is never
        // reported.
        if (m_writer.value(it.key(), Writer::Member) == Writer::Member)
            memberContents.insert(it.value(), it.key());
        else
            clientContents.insert(it.value(), it.key());
    }
    // Contents written while the command ran are not in `before`, yet the client may rightly have
    // moved them aside.
    for (auto it = record.memberWrote.cbegin(); it != record.memberWrote.cend(); ++it)
        memberContents.insert(it.value(), it.key());
    const QString keptPrefix = QStringLiteral("로컬 변경 보존: ");
    bool keptReported = false;
    for (const QString& line : record.lines) {
        if (!line.startsWith(keptPrefix))
            continue;
        // indexOf() counts from the start of the line, hence the prefix length is taken off: for a
        // line that goes on with "a.txt → b.txt" the path is "a.txt".
        const QByteArray path =
            line.mid(keptPrefix.size(), line.indexOf(QStringLiteral(" → ")) - keptPrefix.size())
                .toUtf8();
        // A file the client could not read (or whose record it could not read) cannot be shown
        // unedited: keeping it is the safe choice, not a fault.
        if (m_writer.value(path, Writer::Member) == Writer::Member ||
            record.memberWrote.contains(path) || record.openFailed)
            continue;
        // Remembered so that the comparison by content below does not report the same mistake a
        // second time.
        keptReported = true;
        found("kept-unedited", shown(path) +
                                   QStringLiteral(" was kept as a local edit, but the client "
                                                  "wrote it and the member did not change it: ") +
                                   line);
    }
    QList<QByteArray> kept;
    for (auto it = after.trash.cbegin(); it != after.trash.cend(); ++it) {
        // Only names new to the trash count as moved there in this step.
        if (!before.trash.contains(it.key()))
            kept.append(it.value());
    }
    for (auto it = after.files.cbegin(); it != after.files.cend(); ++it) {
        // A new name with this mark is taken for a local version moved aside. Edit steps are left
        // out, since there the member made the files.
        if (!before.files.contains(it.key()) && lastSegment(it.key()).contains(" (local ") &&
            record.kind != StepRecord::Kind::Edit)
            kept.append(it.value());
    }
    for (const QByteArray& content : std::as_const(kept)) {
        // This catches files moved aside without a line about it. The content must belong to the
        // client alone: if a member's file held the same bytes, there is no telling which of the
        // two was kept.
        if (!memberContents.contains(content) && clientContents.contains(content) &&
            !keptReported && !record.openFailed)
            found("kept-unedited", shown(clientContents.value(content)) +
                                       QStringLiteral(" was moved aside as a local edit, but "
                                                      "the client wrote its content"));
    }

    // ---- no partial file under a real name, no temporary file left ----
    QSet<QByteArray> whole = m_known;
    // remember() adds the server's contents to m_known only after the checks, so those that are
    // new in this step have to join the copy here.
    for (const ServerFile& file : after.server)
        whole.insert(file.content);
    for (auto it = after.files.cbegin(); it != after.files.cend(); ++it) {
        // Only files that are new or changed in this step are compared, so one bad file is not
        // reported again after each later step.
        if (before.files.value(it.key()) != it.value() && !whole.contains(it.value()))
            found("partial-file",
                  shown(it.key()) + QStringLiteral(" holds %1 bytes that are no whole content")
                                        .arg(it.value().size()));
    }
    if (command) {
        for (auto it = after.temporaries.cbegin(); it != after.temporaries.cend(); ++it) {
            // This loop takes the temporaries that appeared in this step, the one after a finished
            // sync those from before it, so a file is never reported by both.
            if (!before.temporaries.contains(it.key()))
                found("temporary-left", shown(it.key()) + QStringLiteral(" was left behind"));
        }
    }
    const bool synced =
        std::any_of(record.lines.cbegin(), record.lines.cend(), [](const QString& l) {
            return l.startsWith(QStringLiteral("지금 동기화 완료: "));
        });
    // Leftovers of earlier runs, such as a killed one, are allowed until a sync has completed.
    // When locking was refused in the step, files left in place are not held against it.
    if (command && record.command == u"sync" && synced && !record.lockFailed) {
        for (auto it = after.temporaries.cbegin(); it != after.temporaries.cend(); ++it) {
            if (before.temporaries.contains(it.key()))
                found("temporary-left",
                      shown(it.key()) + QStringLiteral(" was left by a run before and is still "
                                                       "there after a scan"));
        }
    }

    // ---- signed out: the token is gone from the keyring, once the keyring answers ----
    if (m_keyring && !m_signedIn && !QTest::qWaitFor([this] { return !tokenInKeyring(); }, 10000))
        found("token-left", QStringLiteral("the member signed out, but the keyring still holds "
                                           "the token"));

    // ---- change requests: each once, deletions only when confirmed ----
    if (record.kind == StepRecord::Kind::Command || record.kind == StepRecord::Kind::Kill) {
        // Killed runs are checked here too: what they sent before they died must still be sent
        // once and, for deletions, confirmed.
        QSet<QString> changes;
        QHash<QString, qsizetype> sentCounts;
        for (const FaultingTransport::Sent& sent : record.sent) {
            // Reading twice changes nothing, and a cancelled request does not count as sent.
            if (sent.method == "GET" || sent.outcome == u"cancelled")
                continue;
            // The relative path tells uploads to the same address apart: "PUT /sync/files a.txt"
            // and "PUT /sync/files b.txt" are two changes, while the first one seen again is a
            // repeat.
            const QString key =
                QString::fromLatin1(sent.method) + u' ' + sent.path + u' ' + sent.relativePath;
            if (changes.contains(key))
                found("request-twice", key + QStringLiteral(" was sent twice in one run"));
            changes.insert(key);
            // Deletions carry the id in their path, so they are counted together: ids 7 and 9 both
            // go under "DELETE /sync/files/". The keys must be spelled like those of testChanges
            // and the server's log, or the subtraction below finds nothing.
            const QString kind = sent.method == "DELETE"
                                     ? QStringLiteral("DELETE /sync/files/")
                                     : QString::fromLatin1(sent.method) + u' ' + sent.path + u' ';
            ++sentCounts[kind];
            if (sent.method != "DELETE")
                continue;
            if (!record.deletionConfirmed) {
                found("delete-unconfirmed",
                      sent.path + QStringLiteral(" was deleted without a confirmed clean-up or "
                                                 "deletion"));
                // An unconfirmed deletion is already wrong, so whether its file was the right one
                // is not asked.
                continue;
            }
            // The leading slash makes an empty field 0, so in "/sync/files/42" field 3 is "42".
            const qint64 id = sent.path.section(u'/', 3, 3).toLongLong();
            // The file is looked up as the server was before the step, because after a deletion
            // that succeeded it is no longer listed.
            const auto file = std::find_if(before.server.cbegin(), before.server.cend(),
                                           [&](const ServerFile& f) { return f.id == id; });
            // A clean-up may only delete what the folder lacks, judged by the folder before the
            // step. An id unknown then has no path to compare and is passed over.
            if (record.command == u"clean" && file != before.server.cend() &&
                before.files.contains(file->path.toUtf8()))
                found("delete-present", file->path + QStringLiteral(" was deleted on the server "
                                                                    "though the folder holds it"));
            if (record.command == u"delete-own" && !record.deletableIds.contains(id))
                found("delete-unselected",
                      sent.path + QStringLiteral(" was not among the selected own files"));
        }
        const QByteArray log = m_server.serverLogSince(record.logMark);
        for (auto it = sentCounts.cbegin(); it != sentCounts.cend(); ++it) {
            // With 3 matching lines in the log, 1 of them from the test itself, the server got 2
            // from the client; if the transport recorded only 1, something below it sent again.
            // Fewer than sent is fine, as a fault can keep a request from arriving.
            const qsizetype answered = countLines(log, "devserver: " + it.key().toUtf8()) -
                                       record.testChanges.value(it.key());
            if (answered > it.value())
                found("http-retry", QStringLiteral("the server got %1 of %2 for %3 sent")
                                        .arg(answered)
                                        .arg(it.key())
                                        .arg(it.value()));
        }
    }

    // ---- what a run that ended well promises ----
    // A file changed by someone else while the run went on may fail in it: a line of its own.
    QStringList touched;
    // The spaces on both sides make the match a whole word, so a change to "a.txt" does not excuse
    // a failure of "data.txt".
    for (const QByteArray& path : record.memberWrote.keys() + record.memberRemoved.values())
        touched.append(u' ' + QString::fromUtf8(path) + u' ');
    for (const QString& path : record.serverTouched)
        touched.append(u' ' + path + u' ');
    QStringList failures;
    for (const QString& line : record.lines) {
        const bool touchedFile = std::any_of(touched.cbegin(), touched.cend(),
                                             [&](auto& path) { return line.contains(path); });
        // A failure line counts against the run only if it is neither the refusal of a
        // temporary-like name nor about a file that someone else changed meanwhile.
        if (startsWithAny(line, kFailures) && !isExpectedRefusal(line, after.server) &&
            !touchedFile)
            failures.append(line);
    }
    const bool ended =
        std::any_of(record.lines.cbegin(), record.lines.cend(),
                    [&](const QString& l) { return startsWithAny(l, record.expectedEnds); });
    // An automatic run has no line of its own when nothing changed: it ends well when nothing
    // failed.
    const bool automatic = record.command == u"auto";
    // A transient message spoils the run as a failure line does, so the promises below are not
    // asked of it.
    const bool clean =
        command && (ended || automatic) && failures.isEmpty() && record.messages.isEmpty();
    // `synced` is asked of automatic runs as well: one that logged no completed sync has made no
    // promise about the server.
    if (clean && (record.command == u"sync" || automatic) && synced) {
        // When the uploads were skipped the local files cannot be expected on the server; the loop
        // below then does not start.
        const bool skipped = std::any_of(record.lines.cbegin(), record.lines.cend(), [](auto& l) {
            return l.endsWith(QStringLiteral("서버 업로드는 폴더 등록 실패로 건너뜀"));
        });
        // The pointers lead into after.server, which stays unchanged for as long as this map is
        // used.
        QHash<QString, const ServerFile*> onServer;
        for (const ServerFile& file : after.server)
            onServer.insert(file.path, &file);
        // The comparison goes one way, from folder to server: files that only the server has are
        // no finding after a sync.
        for (auto it = after.files.cbegin(); it != after.files.cend() && !skipped; ++it) {
            // A file the member changed while the run went on is for the next run; one that
            // another member changed on the server meanwhile is as that change left it.
            if (!QByteArrayView(it.key()).isValidUtf8() || record.memberWrote.contains(it.key()))
                continue;
            // Past the check above the name is valid UTF-8, so it can serve as a server path
            // without loss.
            const QString path = QString::fromUtf8(it.key());
            if (record.serverTouched.contains(path))
                continue;
            const ServerFile* file = onServer.value(path);
            // Other content is a finding only if the local one is at least as recent. Changed on
            // the server in step 5 and written locally in step 3, the difference is accepted;
            // written locally in step 6, it is reported. With neither step known both are -1, and
            // it is reported too.
            if (!file)
                found("sync-incomplete", path + QStringLiteral(" is not on the server"));
            else if (file->content != it.value() &&
                     m_serverChangedAt.value(path, -1) <= m_writtenAt.value(it.key(), -1)) {
                // Its upload failed, yet the manifest takes it for synced: no run offers it again.
                const QString signature = after.signatures.value(path);
                // Both halves are needed: the manifest holds the present signature while the
                // session's own record for the path differs from it.
                const bool recorded =
                    after.manifest.value(path) == signature && m_session->record(path) != signature;
                found("sync-incomplete",
                      path + QStringLiteral(" is on the server with other content") +
                          (recorded ? QStringLiteral("; the manifest had recorded it as synced, "
                                                     "though its upload never went through")
                                    : QString()));
            }
        }
    }
    const bool downloaded =
        std::any_of(record.lines.cbegin(), record.lines.cend(), [](const QString& l) {
            return l.startsWith(QStringLiteral("서버 기준 내려받기 완료: "));
        });
    if (command && record.command == u"download" && downloaded && failures.isEmpty() &&
        record.messages.isEmpty()) {
        // Several server paths can lead to one local path, and then the file may hold the content
        // of any of them.
        QMultiHash<QByteArray, QByteArray> expected; // local path -> server contents
        for (const ServerFile& file : after.server) {
            // `failures` is empty at this point, so a file with such a line is either an expected
            // refusal or one changed by others meanwhile, and it is not required on disk.
            const bool refused =
                std::any_of(record.lines.cbegin(), record.lines.cend(), [&](const QString& l) {
                    return l.startsWith(QStringLiteral("서버 파일 내려받기 실패: ") + file.path +
                                        u' ');
                });
            if (!refused)
                expected.insert(localPathOf(file.path), file.content);
        }
        for (const QString& path : record.serverTouched)
            expected.remove(localPathOf(path));
        // uniqueKeys() judges a local path once, even when several server files share it.
        for (const QByteArray& local : expected.uniqueKeys()) {
            if (record.memberWrote.contains(local) || record.memberRemoved.contains(local))
                continue;
            // The optional keeps a missing file apart from an empty one. Temporaries are searched
            // as well, because the snapshot puts a file there by its name, whoever wrote it.
            std::optional<QByteArray> present;
            if (after.files.contains(local))
                present = after.files.value(local);
            else if (after.temporaries.contains(local))
                present = after.temporaries.value(local);
            if (!present)
                found("download-incomplete", shown(local) + QStringLiteral(" is not on disk"));
            else if (!expected.values(local).contains(*present))
                found("download-incomplete",
                      shown(local) + QStringLiteral(" does not hold the server's content"));
        }
    }

    // ---- automatic runs: nothing pops up, and they end well unless a fault hit them ----
    if (command && automatic) {
        // No fault excuses a message from an automatic run, while a failure line is allowed if a
        // fault that may fail the run has fired.
        if (!record.messages.isEmpty())
            found("popup", QStringLiteral("an automatic run showed a message: ") +
                               record.messages.join(QStringLiteral(" | ")));
        if (!record.mayFail && !failures.isEmpty())
            found("outcome", QStringLiteral("an automatic run failed with no fault to blame: ") +
                                 failures.join(QStringLiteral(" | ")));
    }

    // ---- every run ends with one final or failure line, and well unless a fault hit it ----
    if (command && !automatic) {
        // Each message counts as an ending of its own: a completion line together with a busy
        // message makes 2, a run that fell silent makes 0, and both are reported.
        qsizetype count = record.messages.size();
        for (const QString& line : record.lines)
            count += startsWithAny(line, finals) ? 1 : 0;
        if (count != 1)
            found("final-line",
                  QStringLiteral("%1 final or failure lines: %2")
                      .arg(count)
                      .arg((record.lines + record.messages).join(QStringLiteral(" | "))));
        // A fired fault is no excuse by itself, only one that set mayFail. The report names the
        // faults that did fire, so that a reader sees they should have been survived.
        if (!record.mayFail && (!ended || !failures.isEmpty() || !record.messages.isEmpty()))
            found("outcome", QStringLiteral("%1 did not end well with no fault to blame%2: %3")
                                 .arg(record.command,
                                      record.faultsFired.isEmpty()
                                          ? QString()
                                          : QStringLiteral(" (only ") +
                                                record.faultsFired.join(u',') + QStringLiteral(")"),
                                      (failures + record.messages).join(QStringLiteral(" | "))));
    }
    return findings;
}

void World::remember(const Snapshot& before, const Snapshot& after, const StepRecord& record,
                     int index) {
    // An import puts the member's own dropped files into the folder, so what it writes counts as
    // the member's, as in an edit step.
    const bool byMember = record.kind == StepRecord::Kind::Edit || record.command == u"import";
    QSet<QByteArray> memberContents;
    // This has to be gathered before the next loop, which overwrites m_writer path by path.
    for (auto it = before.files.cbegin(); it != before.files.cend(); ++it) {
        if (m_writer.value(it.key(), Writer::Member) == Writer::Member)
            memberContents.insert(it.value());
    }
    for (auto it = after.files.cbegin(); it != after.files.cend(); ++it) {
        const auto old = before.files.constFind(it.key());
        // An unchanged file keeps its writer and the step that wrote it, however many steps pass.
        if (old != before.files.constEnd() && *old == it.value())
            continue;
        // A content the member had elsewhere (a local edit moved aside) stays the member's.
        const auto wrote = record.memberWrote.constFind(it.key());
        // The content is compared too, since the client may have replaced the file after the
        // member wrote it.
        const bool memberWrote = wrote != record.memberWrote.constEnd() && *wrote == it.value();
        // If the member's "x" in a.txt is moved aside and the server's "y" takes its place, the
        // new name stays the member's by its content, and a.txt becomes the client's.
        m_writer.insert(it.key(), byMember || memberWrote || memberContents.contains(it.value())
                                      ? Writer::Member
                                      : Writer::Client);
        // check() sets this step against that of the last change on the server to tell which side
        // is newer.
        m_writtenAt.insert(it.key(), index);
        if (record.command == u"import")
            m_precious.append({it.value(), it.key()});
    }
    // Vanished paths are forgotten, so a later file of the same name does not inherit the writer
    // or step of the old one.
    for (auto it = before.files.cbegin(); it != before.files.cend(); ++it) {
        if (!after.files.contains(it.key())) {
            m_writer.remove(it.key());
            m_writtenAt.remove(it.key());
        }
    }
    QSet<QByteArray> onServer;
    // This comes after the imports were added to m_precious, so an imported content that has
    // already reached the server is dropped again at once. m_known only grows here: a content
    // stays whole even after the server has deleted it.
    for (const ServerFile& file : after.server) {
        onServer.insert(file.content);
        m_known.insert(file.content);
    }
    // What reached the server is the group's from now on.
    m_precious.removeIf([&](const Precious& p) { return onServer.contains(p.content); });
}

} // namespace ostrel::agitation
