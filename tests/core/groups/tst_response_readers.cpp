// The tolerant readers of group and member responses, over the shapes servers answer with.
#include "errors.h"
#include "groups/response_readers.h"
#include "home_state.h"
#include "json_util.h"
#include "models/remote_file_entry.h"

#include <QTest>

using namespace ostrel;

namespace {
// Checks how JSON bodies turn into groups, members, integers and remote file entries, and which
// bodies are refused with FormatError. The tables feed body text through parseJsonOrThrow into one
// reader and compare the result in a compact form, with -1 standing for an absent id. Across them
// runs one pattern: keys are tried in a fixed order, null counts as absent, and a list with one
// unreadable object fails as a whole. The last test builds a bare state object to check which
// roles may clean up remote files.
Json json(const char* text) {
    return Json::parse(text);
}

// "id:name" of each group, for compact expectations.
QStringList describe(const QList<SyncGroup>& groups) {
    // Order is kept and only id and name are shown, so folder and parent ids go unchecked here;
    // groupFromJson covers those.
    QStringList lines;
    for (const SyncGroup& group : groups)
        lines.append(QString::number(group.id) + u':' + group.name);
    return lines;
}
} // namespace

class TestResponseReaders : public QObject {
    Q_OBJECT

private slots:
    void groupList_data() {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("bare list")
            << R"([{"id": 1, "name": "a"}, {"id": 2, "name": "b"}])" << QStringList{"1:a", "2:b"};
        // The search ends at the first key that holds a list, even an empty one: "groups" is
        // found, so the group under "items" is not returned.
        QTest::newRow("empty first list wins")
            << R"({"groups": [], "items": [{"id": 1, "name": "a"}]})" << QStringList{};
        QTest::newRow("nested data.items")
            << R"({"data": {"items": [{"id": 1, "name": "a"}, {"id": 2, "name": "b"}]}})"
            << QStringList{"1:a", "2:b"};
        // An object under "data" is searched for a list of its own; finding none there is no
        // failure, and the search moves on to "items".
        QTest::newRow("inner object without a list lets the next key speak")
            << R"({"data": {"other": 1}, "items": [{"id": 3, "name": "c"}]})" << QStringList{"3:c"};
        // "my_groups" is tried before "data" although the body has them the other way round, so
        // the order in which a server writes its keys has no effect.
        QTest::newRow("key order decides, not member order")
            << R"({"data": [{"id": 2, "name": "d"}], "my_groups": [{"id": 1, "name": "m"}]})"
            << QStringList{"1:m"};
        // Numbers, texts, nulls and lists inside the list are dropped silently, whereas an object
        // without a readable id makes the whole read fail.
        QTest::newRow("non-objects skipped")
            << R"([1, "x", null, [], {"id": 4, "name": "e"}])" << QStringList{"4:e"};
        QTest::newRow("string ids")
            << R"({"joined_groups": [{"group_id": "7", "group_name": "g"}]})" << QStringList{"7:g"};
        QTest::newRow("a text body") << R"("groups")" << QStringList{};
        // A lone group object yields no list here; readGroupPayload is the reader that accepts it,
        // as its own table shows.
        QTest::newRow("a single group object has no list")
            << R"({"id": 5, "name": "one"})" << QStringList{};
    }
    void groupList() {
        QFETCH(QString, body);
        QFETCH(QStringList, expected);
        QCOMPARE(describe(readGroupList(parseJsonOrThrow(body))), expected);
    }

    void groupListFailsOnAnUnreadableGroup() {
        // The first group is readable, since a missing name is allowed, but the second has no id
        // and no partial list is returned.
        const Json body = json(R"({"groups": [{"id": 1}, {"name": "no id"}]})");
        QVERIFY_THROWS_EXCEPTION(FormatError, readGroupList(body));
    }

    void groupFromJson_data() {
        QTest::addColumn<QString>("object");
        QTest::addColumn<qint64>("id");
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("folderId"); // -1: none
        QTest::addColumn<qint64>("parentId"); // -1: none
        QTest::newRow("plain") << R"({"id": 1, "name": "a", "folder_id": 9, "parent_id": 3})" << 1LL
                               << "a" << 9LL << 3LL;
        // An absent or null name gets the placeholder, while an empty string, as in the next row,
        // counts as a name and is kept.
        QTest::newRow("unnamed: absent, null, absent")
            << R"({"groupId": 2, "group_name": null})" << 2LL << "이름 없는 그룹" << -1LL << -1LL;
        QTest::newRow("empty name stays empty")
            << R"({"id": 2, "name": ""})" << 2LL << "" << -1LL << -1LL;
        QTest::newRow("numeric name as text")
            << R"({"id": 2, "name": 12})" << 2LL << "12" << -1LL << -1LL;
        // A null is treated like a missing key, so the lookup goes on to group_id, where the text
        // "8" is read as 8.
        QTest::newRow("null id passes to group_id")
            << R"({"id": null, "group_id": "8"})" << 8LL << "이름 없는 그룹" << -1LL << -1LL;
        QTest::newRow("null folder_id passes to sync_folder_id")
            << R"({"id": 1, "folder_id": null, "sync_folder_id": "12"})" << 1LL << "이름 없는 그룹"
            << 12LL << -1LL;
        // The text "x" is present and not null, so the lookup stops there. It is no integer, so
        // the folder id is none, and the 12 under the next key is not used.
        QTest::newRow("first present folder key is the one used")
            << R"({"id": 1, "folder_id": "x", "sync_folder_id": 12})" << 1LL << "이름 없는 그룹"
            << -1LL << -1LL;
        QTest::newRow("accepted_folder_id and parentGroupId")
            << R"({"id": 1, "accepted_folder_id": 4, "parentGroupId": "6"})" << 1LL
            << "이름 없는 그룹" << 4LL << 6LL;
        // 2.0 is parsed as a floating-point number and refused despite its whole value. For the
        // optional parent this means none; for the group's own id it is an error.
        QTest::newRow("fractional parent is none")
            << R"({"id": 1, "parent_id": 2.0})" << 1LL << "이름 없는 그룹" << -1LL << -1LL;
    }
    void groupFromJson() {
        QFETCH(QString, object);
        const SyncGroup group = SyncGroup::fromJson(parseJsonOrThrow(object));
        QTEST(group.id, "id");
        QTEST(group.name, "name");
        QTEST(group.folderId.value_or(-1), "folderId");
        QTEST(group.parentId.value_or(-1), "parentId");
    }

    void groupWithoutReadableId_data() {
        QTest::addColumn<QString>("object");
        QTest::newRow("no id keys") << R"({"name": "a"})";
        QTest::newRow("all null") << R"({"id": null, "group_id": null, "groupId": null})";
        // "7a" is the first value that is not null, so it decides, and the usable 7 under group_id
        // does not rescue the group.
        QTest::newRow("first present is not an integer") << R"({"id": "7a", "group_id": 7})";
        QTest::newRow("fractional") << R"({"id": 7.0})";
        // About 1e20 exceeds the largest unsigned 64-bit value, near 1.8e19. The parser keeps such
        // a number as floating point, so it is refused like a fraction.
        QTest::newRow("beyond 64 bits") << R"({"id": 99999999999999999999})";
    }
    void groupWithoutReadableId() {
        QFETCH(QString, object);
        QVERIFY_THROWS_EXCEPTION(FormatError, SyncGroup::fromJson(parseJsonOrThrow(object)));
    }

    void currentGroup_data() {
        QTest::addColumn<QString>("body");
        QTest::addColumn<qint64>("id"); // -1: none
        QTest::newRow("current_group") << R"({"groups": [], "current_group": {"id": 9}})" << 9LL;
        // Unlike a bad entry in a list, a bad object under one of these keys does not throw: it is
        // passed over and the next key is tried.
        QTest::newRow("unreadable current_group lets selected_group speak")
            << R"({"current_group": {"name": "x"}, "selected_group": {"group_id": 4}})" << 4LL;
        // "active_group" is tried before "group", so id 2 wins although 3 comes first in the body.
        QTest::newRow("group key last")
            << R"({"group": {"id": 3}, "active_group": {"id": 2}})" << 2LL;
        QTest::newRow("non-object under a key is passed over")
            << R"({"current_group": 5, "group": {"id": 6}})" << 6LL;
        QTest::newRow("the body itself is a group") << R"({"id": 5, "name": "one"})" << 5LL;
        // Having the key group_id is enough for the body to be tried as a group, and its null then
        // makes that attempt fail. The outcome is none, not an exception.
        QTest::newRow("group_id present but null makes the body count, and fail")
            << R"({"group_id": null, "groups": []})" << -1LL;
        QTest::newRow("no group at all") << R"({"groups": [{"id": 1}]})" << -1LL;
        QTest::newRow("a list") << R"([{"id": 1}])" << -1LL;
    }
    void currentGroup() {
        QFETCH(QString, body);
        QFETCH(qint64, id);
        const std::optional<SyncGroup> group = readGroupPayload(parseJsonOrThrow(body));
        QCOMPARE(group ? group->id : -1, id);
    }

    void readInt_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<qint64>("expected"); // -1: none
        QTest::newRow("integer") << "12" << 12LL;
        QTest::newRow("numeric text") << R"("12")" << 12LL;
        // Uses -3 because -1 already stands for none in this table.
        QTest::newRow("negative text") << R"("-3")" << -3LL;
        QTest::newRow("null") << "null" << -1LL;
        QTest::newRow("fraction") << "12.5" << -1LL;
        QTest::newRow("whole fraction") << "12.0" << -1LL;
        QTest::newRow("text") << R"("12a")" << -1LL;
        // Text has to be an integer from end to end; blanks are not trimmed away, so " 12" gives
        // none.
        QTest::newRow("padded text") << R"(" 12")" << -1LL;
        QTest::newRow("bool") << "true" << -1LL;
        QTest::newRow("object") << R"({"id": 1})" << -1LL;
    }
    void readInt() {
        QFETCH(QString, value);
        // The qualification is needed because the test slot of the same name hides the free
        // function inside this class.
        QTEST(ostrel::readInt(parseJsonOrThrow(value)).value_or(-1), "expected");
    }

    void readMapOnlyTakesObjects() {
        QVERIFY(readMap(json(R"({"a": 1})")));
        QVERIFY(!readMap(json("[1]")));
        QVERIFY(!readMap(json(R"("text")")));
        // Null does not pass as an empty object, so callers have to handle the missing map.
        QVERIFY(!readMap(json("null")));
    }

    void memberList_data() {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QStringList>("expected"); // "id:role"
        QTest::newRow("members key")
            << R"({"members": [{"member_id": 1, "role": "owner"}]})" << QStringList{"1:owner"};
        // Someone whose role is not stated gets the plain "member" role, which carries no clean-up
        // right.
        QTest::newRow("role absent or null is member")
            << R"([{"member_id": "2"}, {"member_id": 3, "role": null}])"
            << QStringList{"2:member", "3:member"};
        // The role keeps its blanks and capitals when read; the clean-up check is what evens them
        // out, as cleanUpRights shows.
        QTest::newRow("role spelled as sent")
            << R"({"data": {"items": [{"member_id": 4, "role": " Admin "}]}})"
            << QStringList{"4: Admin "};
        // The member reader has its own set of keys: "groups" is not among them, so the list under
        // "results" is read.
        QTest::newRow("groups key is not a member key")
            << R"({"groups": [{"member_id": 1}], "results": [{"member_id": 5}]})"
            << QStringList{"5:member"};
    }
    void memberList() {
        QFETCH(QString, body);
        QStringList lines;
        for (const SyncGroupMember& member : readMemberList(parseJsonOrThrow(body)))
            lines.append(QString::number(member.memberId) + u':' + member.role);
        QTEST(lines, "expected");
    }

    void memberListFailsAsAWhole() {
        // Id 1 alone would be readable, but a list silently missing a member could mislead the
        // role checks, so the read throws.
        const Json body = json(R"({"members": [{"member_id": 1}, {"role": "owner"}]})");
        QVERIFY_THROWS_EXCEPTION(FormatError, readMemberList(body));
    }

    void remoteFileEntry_data() {
        QTest::addColumn<QString>("object");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<qint64>("id");
        QTest::addColumn<QString>("path");
        QTest::addColumn<qint64>("uploader");
        QTest::newRow("numbers")
            << R"({"id": 1, "relative_path": "a.txt", "uploader_member_id": 2})" << true << 1LL
            << "a.txt" << 2LL;
        QTest::newRow("numeric texts, path untrimmed")
            << R"({"id": "7", "relative_path": "b ", "uploader_member_id": "3"})" << true << 7LL
            << "b " << 3LL;
        // The zeros and the empty text merely fill the columns, since each row needs a value for
        // each one; the test returns before comparing them.
        QTest::newRow("no uploader")
            << R"({"id": 1, "relative_path": "a"})" << false << 0LL << "" << 0LL;
        QTest::newRow("fractional id")
            << R"({"id": 1.5, "relative_path": "a", "uploader_member_id": 2})" << false << 0LL << ""
            << 0LL;
    }
    void remoteFileEntry() {
        QFETCH(QString, object);
        QFETCH(bool, readable);
        const Json value = parseJsonOrThrow(object);
        if (!readable) {
            QVERIFY_THROWS_EXCEPTION(FormatError, RemoteFileEntry::fromJson(value));
            return;
        }
        const RemoteFileEntry entry = RemoteFileEntry::fromJson(value);
        QTEST(entry.id, "id");
        QTEST(entry.relativePath, "path");
        QTEST(entry.uploaderMemberId, "uploader");
    }

    void hostileBodiesEndInAFailureNotACrash() {
        // 100,000 nested lists: refused by the parser's depth limit, not by the stack.
        const QByteArray deep = QByteArray(100000, '[') + QByteArray(100000, ']');
        QVERIFY_THROWS_EXCEPTION(FormatError, parseJsonOrThrow(deep));
        // Nested objects within the limit are searched without trouble.
        std::string nested = R"({"id": 1})";
        // Builds 400 objects nested under "data" around a single group. The reader follows them to
        // the innermost one, which holds an id but no list, so the result is empty.
        for (int i = 0; i < 400; ++i)
            nested = R"({"data": )" + nested + "}";
        QCOMPARE(readGroupList(Json::parse(nested)).size(), 0);
    }

    void cleanUpRights_data() {
        QTest::addColumn<QString>("role"); // empty: the member is not in the list
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("owner") << "owner" << true << true;
        // Case and surrounding blanks, here a space and a tab, are ignored when the role is
        // compared.
        QTest::newRow("admin with case and blanks") << " ADMIN\t" << true << true;
        QTest::newRow("manager") << "Manager" << true << true;
        QTest::newRow("member") << "member" << true << false;
        // The whole word has to match, so a role that merely starts with "owner" gives no right.
        QTest::newRow("owner of another spelling") << "owners" << true << false;
        QTest::newRow("not among the members") << "" << true << false;
        QTest::newRow("signed out") << "owner" << false << false;
    }
    void cleanUpRights() {
        QFETCH(QString, role);
        QFETCH(bool, signedIn);
        // Empty dependencies are enough, because the check uses only the signed-in member's id and
        // the member list.
        DesktopHomeState state(DesktopHomeState::Dependencies{});
        if (signedIn)
            state.memberId = 7;
        // Member 3 is an owner in each row, so a check that accepted just any owner in the list
        // would fail the rows expecting false.
        state.groupMembers = {{3, QStringLiteral("owner")}};
        if (!role.isEmpty())
            state.groupMembers.append({7, role});
        QTEST(state.canCleanRemoteFiles(), "allowed");
        // Finding the own entry takes both a signed-in id and a matching member. The signed-out
        // row lists member 7 as owner and still finds none.
        QCOMPARE(state.currentGroupMember().has_value(), signedIn && !role.isEmpty());
        state.dispose();
    }
};

QTEST_GUILESS_MAIN(TestResponseReaders)
#include "tst_response_readers.moc"
