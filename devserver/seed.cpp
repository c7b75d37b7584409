/*
 * Fills a store with demo members, groups, folders and files, using the same Store calls as the
 * request handlers. Members come first, then groups and roles, then folders and files, because the
 * later rows refer to the ids of the earlier ones. The content of each file is written to the blob
 * store before its row is committed. The demo login doubles as the mark that the data is already
 * there.
 */
#include "seed.h"

#include "blob_store.h"
#include "crypto.h"
#include "store.h"

#include <fstream>
#include <limits>
#include <stdexcept>

namespace ostrel::devserver {
namespace {

// An account that already exists is returned as it is, with its present password; the arguments
// then have no effect.
Member ensureMember(Store& store, const std::string& loginId, const std::string& name,
                    const std::string& password) {
    if (auto existing = store.memberByLogin(loginId))
        return *existing;
    return store.createMember(loginId, name, loginId + "@ostrel.test", hashPassword(password));
}

void addFile(Store& store, BlobStore& blobs, std::int64_t folderId, std::int64_t uploaderId,
             const std::string& relativePath, const std::string& content,
             const std::string& modifiedAt) {
    const std::string blob = blobs.newName();
    std::ofstream out(blobs.pathOf(blob), std::ios::binary);
    out << content;
    // Closing flushes the content, so the test below also catches a failure of the final write.
    out.close();
    if (!out)
        throw std::runtime_error("cannot write the demo file " + relativePath);
    // The size is counted in bytes, not characters, which matters for the Hangul texts. The
    // largest possible quota keeps the quota check from refusing a demo file.
    store.commitUpload(folderId, relativePath, uploaderId,
                       static_cast<std::int64_t>(content.size()), modifiedAt, blob,
                       std::numeric_limits<std::int64_t>::max());
}

} // namespace

void seedDemo(Store& store, BlobStore& blobs) {
    if (store.memberByLogin("demo"))
        return;
    // Created before demo, so a run that stops between the two is taken up again next time and
    // ensureMember reuses this account.
    const Member mina = ensureMember(store, "mina", "Mina", "mina-password");
    const Member demo = ensureMember(store, "demo", "Demo", "demo-password");

    const std::int64_t team = store.createGroup("오스트렐 팀", std::nullopt);
    store.setRole(team, demo.id, "owner");
    store.setRole(team, mina.id, "member");

    // Nesting passes no roles on, since roleOf looks at the one group only; both members are
    // therefore entered again.
    const std::int64_t design = store.createGroup("디자인", team);
    store.setRole(design, mina.id, "owner");
    store.setRole(design, demo.id, "member");

    // No sync folder yet: the client registers one on first use.
    const std::int64_t personal = store.createGroup("개인 보관함", std::nullopt);
    store.setRole(personal, demo.id, "owner");

    // Only the folder is needed, so the flag telling whether it was created is dropped.
    const Folder teamFolder = store.folderForGroup(team, demo.id, "desktop", "").first;
    addFile(store, blobs, teamFolder.id, mina.id, "회의록.txt",
            "주간 회의록\n- 다음 배포 일정 확인\n- 디자인 시안 검토\n", "2024-03-01T09:05:03.250Z");
    addFile(store, blobs, teamFolder.id, mina.id, "docs/plan.md",
            "# Plan\n\n1. Sync the shared folder.\n2. Review the drafts.\n",
            "2024-03-02T10:00:00.000Z");
    addFile(store, blobs, teamFolder.id, demo.id, "readme.txt",
            "Files in this folder are shared with the whole team.\n", "2024-03-03T08:30:00.000Z");

    // Here demo is a plain member and cannot delete mina's files, while as owner of the team above
    // demo can. Both sides of the deletion rule can thus be tried.
    const Folder designFolder = store.folderForGroup(design, mina.id, "desktop", "").first;
    addFile(store, blobs, designFolder.id, mina.id, "시안/색상표.txt",
            "primary #1F6FEB\nsecondary #F2994A\n", "2024-03-04T11:15:00.000Z");
    addFile(store, blobs, designFolder.id, mina.id, "brief.md",
            "# Design brief\n\nA calm, clear interface.\n", "2024-03-05T14:45:00.000Z");
}

} // namespace ostrel::devserver
