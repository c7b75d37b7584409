// The member's groups, the selected group with its folder sequence, and its members.
#include "errors.h"
#include "groups/response_readers.h"
#include "home_state.h"
#include "json_util.h"
#include "off_thread.h"
#include "request_helpers.h"

#include <algorithm>

namespace ostrel {

// Searches the loaded groupMembers, so the answer is none while signed out and also until a member
// list that holds this member has arrived.
std::optional<SyncGroupMember> DesktopHomeState::currentGroupMember() const {
    if (!memberId)
        return std::nullopt;
    for (const SyncGroupMember& member : groupMembers) {
        if (member.memberId == *memberId)
            return member;
    }
    return std::nullopt;
}

// An unknown member is refused, so the right is missing until the member list is loaded. The role
// is compared trimmed and in lower case: " Admin " passes, "member" does not.
bool DesktopHomeState::canCleanRemoteFiles() const {
    const std::optional<SyncGroupMember> member = currentGroupMember();
    if (!member)
        return false;
    const QString role = member->role.trimmed().toLower();
    return role == u"owner" || role == u"admin" || role == u"manager";
}

QCoro::Task<> DesktopHomeState::refreshGroups() {
    if (!memberId)
        co_return;
    if (mounted)
        update([&] { loadingGroups = true; });
    try {
        const QString member = QString::number(*memberId);
        const QList<std::pair<QString, QString>> query = {
            {QStringLiteral("member_id"), member},
            {QStringLiteral("actor_member_id"), member},
        };
        const HttpResponse response =
            co_await sendApi("GET", QStringLiteral("/groups"), query, {}, m_deps.timings.listing);
        // A list of many groups is megabytes of JSON: read off the window's thread.
        QCoro::Task<GroupListing> reading =
            offThread([response] { return readGroupListing(successJsonBody(response)); });
        GroupListing listing = co_await reading;

        update([&] {
            groups = std::move(listing.groups);
            // A group already selected, for instance one restored by load(), wins over the one the
            // server prefers.
            if (!groupId && listing.preferred)
                groupId = listing.preferred;
            const auto selected =
                groupId ? std::find_if(groups.cbegin(), groups.cend(),
                                       [&](const SyncGroup& g) { return g.id == *groupId; })
                        : groups.cend();
            // The name is taken afresh from the list, so a renamed group shows its new name. If
            // the selected id is gone, the first group replaces it: id 7 with a list of 3 and 5
            // selects 3. With an empty list the id and name stay as they were.
            if (selected != groups.cend()) {
                selectedGroupName = selected->name;
            } else if (!groups.isEmpty()) {
                groupId = groups.first().id;
                selectedGroupName = groups.first().name;
            }
        });

        // These steps work on the group chosen above, so they come after the update. They run one
        // at a time, and one that throws skips the rest and is logged below.
        co_await loadSelectedGroupShareSettings();
        co_await ensureSharedFolder();
        co_await ensureRemoteSyncFolder();
        co_await scanFolder();
        co_await refreshRemoteFiles(true);
        co_await startAsyncFolderSync();
        co_await refreshGroupDetails();
    } catch (const std::exception& failure) {
        log(QStringLiteral("그룹 목록 불러오기 실패: ") + userErrorMessage(failure));
    }
    if (mounted)
        update([&] { loadingGroups = false; });
}

QCoro::Task<> DesktopHomeState::refreshGroupDetails() {
    if (!memberId || !groupId)
        co_return;
    // A copy, because groupId may change while the request and the reading are waited for; it is
    // compared with the current selection before the members are stored.
    const qint64 group = *groupId;
    try {
        const QString member = QString::number(*memberId);
        const QList<std::pair<QString, QString>> query = {
            {QStringLiteral("actor_member_id"), member},
            {QStringLiteral("member_id"), member},
        };
        const QString path =
            QStringLiteral("/groups/") + QString::number(group) + QStringLiteral("/members");
        const HttpResponse response =
            co_await sendApi("GET", path, query, {}, m_deps.timings.listing);
        // The lambda copies the response, so the worker thread reads data of its own.
        QCoro::Task<QList<SyncGroupMember>> reading =
            offThread([response] { return readMemberList(successJsonBody(response)); });
        QList<SyncGroupMember> members = co_await reading;
        // Members of a group that is no longer selected would lend their roles to the new one.
        if (groupId != group)
            co_return;
        update([&] { groupMembers = std::move(members); });
    } catch (const std::exception& failure) {
        log(QStringLiteral("그룹 상세 불러오기 실패: ") + userErrorMessage(failure));
    }
}

// The group is taken by value, since a reference could dangle once the first wait suspends the
// coroutine. Unlike refreshGroups(), nothing is caught here: a failing step reaches the caller and
// the later steps do not run.
QCoro::Task<> DesktopHomeState::selectGroup(SyncGroup group) {
    updateIfMounted([&] {
        groupId = group.id;
        selectedGroupName = group.name;
    });
    co_await loadSelectedGroupShareSettings();
    // saveSession() also writes the selected group's folder settings, so they have to be loaded
    // first; otherwise the former group's values could be stored for this one.
    co_await saveSession();
    co_await ensureSharedFolder();
    co_await ensureRemoteSyncFolder();
    co_await scanFolder();
    co_await refreshRemoteFiles(true);
    co_await startAsyncFolderSync();
    co_await refreshGroupDetails();
}

} // namespace ostrel
