/*
 * Checks the app's user-visible texts, and the rules that choose their language, against expected
 * strings written out by hand. Qt Test runs each data function before the check it belongs to, and
 * the check then runs once per row. One table of expected texts serves two paths: row by row for
 * the bare language codes, and as a whole for each locale that has to be reduced to a language.
 * Texts with numbers or names inserted are built while the rows are made, so their check is a
 * plain comparison. The last pair covers turning a stored language code into a locale or into
 * nothing.
 */
#include "localization/app_locale.h"
#include "localization/app_strings.h"

#include <QTest>

#include <optional>

using namespace ostrel;
using namespace Qt::Literals::StringLiterals;

namespace {

using Entry = QString (AppStrings::*)() const;

// Every plain entry with its Korean, English, Japanese and Chinese text.
struct ExpectedTexts {
    // Used only to label the test row. It is UTF-16 like the texts, so it is converted with
    // fromUtf16 too.
    const char16_t* name;
    // A pointer to the getter, so one loop can call any entry on any catalogue. The type admits
    // only const getters without arguments that return a QString; texts taking arguments are
    // tested in composedEntries.
    Entry entry;
    const char16_t* ko;
    const char16_t* en;
    const char16_t* ja;
    const char16_t* zh;

    // Picks the expected text by exact language code. It does no trimming or case folding, so
    // callers pass the bare lower-case code.
    QString in(const QString& language) const {
        if (language == u"ko") {
            return QString::fromUtf16(ko);
        }
        if (language == u"ja") {
            return QString::fromUtf16(ja);
        }
        if (language == u"zh") {
            return QString::fromUtf16(zh);
        }
        // English is what remains for any other code. A language added to the list below without a
        // branch here would be compared with the English text.
        return QString::fromUtf16(en);
    }
};

// The position in this array is the index that plainEntries fetches, so entries may be added or
// reordered freely. All four texts matter: forgotPassword and forgotPasswordTitle are the same in
// Korean and Chinese and differ only in English and Japanese, so a pointer to the wrong getter
// would pass two of its four rows.
const ExpectedTexts expectedTexts[] = {
    {u"navTransfer", &AppStrings::navTransfer, u"공유폴더", u"Shared", u"共有フォルダ",
     u"共享文件夹"},
    {u"navLogs", &AppStrings::navLogs, u"작업기록", u"Activity", u"履歴", u"记录"},
    {u"myGroups", &AppStrings::myGroups, u"내 그룹", u"My groups", u"マイグループ", u"我的群组"},
    {u"loadGroups", &AppStrings::loadGroups, u"내 그룹 불러오기", u"Load my groups",
     u"マイグループを読み込む", u"加载我的群组"},
    {u"loadingGroups", &AppStrings::loadingGroups, u"그룹 목록을 불러오는 중", u"Loading groups",
     u"グループを読み込み中", u"正在加载群组"},
    {u"noGroups", &AppStrings::noGroups, u"참여 중인 그룹이 없습니다.", u"No joined groups.",
     u"参加中のグループはありません。", u"没有已加入的群组。"},
    {u"myStorage", &AppStrings::myStorage, u"내 계정 용량", u"My storage", u"自分の容量",
     u"我的容量"},
    {u"loginAccount", &AppStrings::loginAccount, u"로그인 계정", u"Signed-in account",
     u"ログインアカウント", u"登录账户"},
    {u"logout", &AppStrings::logout, u"로그아웃", u"Sign out", u"ログアウト", u"退出登录"},
    {u"emailSupport", &AppStrings::emailSupport, u"메일 문의", u"Email support",
     u"メールで問い合わせ", u"邮件咨询"},
    {u"companyName", &AppStrings::companyName, u"(주)케스토바", u"Kestova Co., Ltd.",
     u"Kestova株式会社", u"Kestova 有限公司"},
    {u"language", &AppStrings::language, u"언어", u"Language", u"言語", u"语言"},
    {u"loginTagline", &AppStrings::loginTagline, u"그룹 공유폴더 동기화를 한 번에",
     u"Sync shared group folders in one place", u"グループ共有フォルダをまとめて同期",
     u"一站式同步群组共享文件夹"},
    {u"termsNotice", &AppStrings::termsNotice,
     u"시작하면 서비스 약관 및 개인정보 처리방침에\n동의한 것으로 간주됩니다.",
     u"By continuing, you agree to the terms of service\nand privacy policy.",
     u"開始すると利用規約とプライバシーポリシーに\n同意したものとみなされます。",
     u"继续即表示您同意服务条款和隐私政策。"},
    {u"loginTitle", &AppStrings::loginTitle, u"아이디로 로그인", u"Sign in with ID",
     u"IDでログイン", u"使用账号登录"},
    {u"signUpTitle", &AppStrings::signUpTitle, u"회원가입", u"Create account", u"アカウント作成",
     u"创建账号"},
    {u"name", &AppStrings::name, u"닉네임", u"Nickname", u"ニックネーム", u"昵称"},
    {u"email", &AppStrings::email, u"이메일", u"Email", u"メール", u"邮箱"},
    {u"loginId", &AppStrings::loginId, u"아이디", u"Login ID", u"ログインID", u"登录账号"},
    {u"password", &AppStrings::password, u"비밀번호", u"Password", u"パスワード", u"密码"},
    {u"passwordConfirm", &AppStrings::passwordConfirm, u"비밀번호 확인", u"Confirm password",
     u"パスワード確認", u"确认密码"},
    {u"showPassword", &AppStrings::showPassword, u"비밀번호 보기", u"Show password",
     u"パスワードを表示", u"显示密码"},
    {u"hidePassword", &AppStrings::hidePassword, u"비밀번호 숨기기", u"Hide password",
     u"パスワードを非表示", u"隐藏密码"},
    {u"login", &AppStrings::login, u"로그인", u"Sign in", u"ログイン", u"登录"},
    {u"signUp", &AppStrings::signUp, u"회원가입", u"Sign up", u"登録", u"注册"},
    {u"alreadyAccount", &AppStrings::alreadyAccount, u"이미 계정이 있어요",
     u"I already have an account", u"すでにアカウントがあります", u"已有账号"},
    {u"forgotPassword", &AppStrings::forgotPassword, u"비밀번호 찾기", u"Forgot password",
     u"パスワードを忘れた場合", u"找回密码"},
    {u"forgotPasswordTitle", &AppStrings::forgotPasswordTitle, u"비밀번호 찾기", u"Find password",
     u"パスワードを探す", u"找回密码"},
    {u"forgotPasswordMessage", &AppStrings::forgotPasswordMessage,
     u"가입한 아이디와 이메일을 입력하면 비밀번호 재설정 안내를 요청합니다.",
     u"Enter your login ID and email to request password reset instructions.",
     u"登録したIDとメールアドレスを入力すると、パスワード再設定案内をリクエストします。",
     u"输入注册账号和邮箱后，将请求密码重置说明。"},
    {u"forgotPasswordSubmit", &AppStrings::forgotPasswordSubmit, u"요청하기", u"Request",
     u"リクエスト", u"请求"},
    {u"cancel", &AppStrings::cancel, u"취소", u"Cancel", u"キャンセル", u"取消"},
    {u"localFolder", &AppStrings::localFolder, u"로컬 폴더", u"Local folder", u"ローカルフォルダ",
     u"本地文件夹"},
    {u"folderPrepared", &AppStrings::folderPrepared, u"그룹을 선택하면 로컬 폴더가 준비됩니다.",
     u"Select a group to prepare the local folder.",
     u"グループを選択するとローカルフォルダを準備します。", u"选择群组后会准备本地文件夹。"},
    {u"changeFolder", &AppStrings::changeFolder, u"로컬 폴더 변경", u"Change folder",
     u"フォルダを変更", u"更改文件夹"},
    {u"localStorage", &AppStrings::localStorage, u"로컬 용량", u"Local storage", u"ローカル容量",
     u"本地容量"},
    {u"groupStorage", &AppStrings::groupStorage, u"선택 그룹 용량", u"Group storage",
     u"グループ容量", u"群组容量"},
    {u"syncNow", &AppStrings::syncNow, u"지금 동기화", u"Sync now", u"今すぐ同期", u"立即同步"},
    {u"syncing", &AppStrings::syncing, u"동기화 중", u"Syncing", u"同期中", u"同步中"},
    {u"downloadFromServer", &AppStrings::downloadFromServer, u"서버 기준 내려받기",
     u"Download from server", u"サーバーから取得", u"从服务器下载"},
    {u"cleanServer", &AppStrings::cleanServer, u"서버 정리", u"Clean server", u"サーバー整理",
     u"清理服务器"},
    {u"clearSelection", &AppStrings::clearSelection, u"선택 해제", u"Clear selection", u"選択解除",
     u"清除选择"},
    {u"noLocalFiles", &AppStrings::noLocalFiles, u"로컬 폴더에 파일이 없습니다.",
     u"No local files.", u"ローカルフォルダにファイルがありません。", u"本地文件夹中没有文件。"},
    {u"addFiles", &AppStrings::addFiles, u"파일 추가", u"Add files", u"ファイル追加", u"添加文件"},
    {u"dragFiles", &AppStrings::dragFiles, u"동기화할 파일을 여기에 끌어다 놓으세요.",
     u"Drag files here to sync.", u"同期するファイルをここにドラッグしてください。",
     u"将要同步的文件拖到这里。"},
    {u"dropToAdd", &AppStrings::dropToAdd, u"여기에 놓으면 로컬 폴더에 추가됩니다.",
     u"Drop here to add to the local folder.",
     u"ここにドロップするとローカルフォルダに追加されます。", u"拖放到此处会添加到本地文件夹。"},
    {u"process", &AppStrings::process, u"처리 방식", u"Workflow", u"処理方法", u"处理方式"},
    {u"dropWorkflow", &AppStrings::dropWorkflow,
     u"드롭된 파일은 로컬 폴더에 복사되고 선택한 그룹과 동기화됩니다.",
     u"Dropped files are copied locally and synced with the selected group.",
     u"ドロップしたファイルはローカルにコピーされ、選択したグループと同期されます。",
     u"拖放的文件会复制到本地并与所选群组同步。"},
    {u"requiredField", &AppStrings::requiredField, u"필수 입력", u"Required", u"必須", u"必填"},
    {u"chooseFilesToAdd", &AppStrings::chooseFilesToAdd, u"추가할 파일 선택 (Enter)",
     u"Choose files to add (Enter)", u"追加するファイルを選択（Enter）",
     u"选择要添加的文件（Enter）"},
    {u"autoSync", &AppStrings::autoSync, u"이 폴더를 자동으로 동기화 상태로 유지",
     u"Keep this folder in step automatically", u"このフォルダを自動で同期し続ける",
     u"自动保持此文件夹同步"},
    {u"showNotifications", &AppStrings::showNotifications, u"알림 표시", u"Show notifications",
     u"通知を表示", u"显示通知"},
    {u"startAtLogin", &AppStrings::startAtLogin, u"로그인할 때 시작", u"Start at login",
     u"ログイン時に起動", u"登录时启动"},
    {u"trayOpen", &AppStrings::trayOpen, u"열기", u"Open", u"開く", u"打开"},
    {u"trayPause", &AppStrings::trayPause, u"자동 동기화 1시간 일시 중지",
     u"Pause automatic sync for one hour", u"自動同期を1時間一時停止", u"暂停自动同步一小时"},
    {u"trayResume", &AppStrings::trayResume, u"자동 동기화 다시 시작", u"Resume automatic sync",
     u"自動同期を再開", u"恢复自动同步"},
    {u"trayQuit", &AppStrings::trayQuit, u"종료", u"Quit", u"終了", u"退出"},
    {u"trayIdle", &AppStrings::trayIdle, u"최신 상태입니다", u"Up to date", u"最新の状態です",
     u"已是最新"},
    {u"trayError", &AppStrings::trayError, u"동기화 실패: 작업기록을 확인하세요",
     u"Sync failed: see the activity log", u"同期に失敗しました。履歴を確認してください",
     u"同步失败：请查看记录"},
    {u"trayPaused", &AppStrings::trayPaused, u"자동 동기화 일시 중지됨", u"Automatic sync paused",
     u"自動同期を一時停止中", u"自动同步已暂停"},
    {u"closedToTray", &AppStrings::closedToTray,
     u"폴더를 계속 동기화하도록 트레이에서 실행 중입니다. 종료는 트레이 메뉴에서 하세요.",
     u"Still running in the tray to keep your folders in step. Quit from the tray menu.",
     u"フォルダを同期し続けるため、トレイで動作を続けます。終了はトレイメニューから。",
     u"为保持文件夹同步，程序将在托盘中继续运行。请从托盘菜单退出。"},
    {u"autoSyncStopped", &AppStrings::autoSyncStopped, u"자동 동기화가 멈췄습니다",
     u"Automatic sync stopped", u"自動同期が停止しました", u"自动同步已停止"},
    {u"keepFiles", &AppStrings::keepFiles, u"파일 유지", u"Keep files", u"削除しない", u"保留文件"},
    {u"cancelTransfer", &AppStrings::cancelTransfer, u"전송 취소", u"Cancel transfer",
     u"転送をキャンセル", u"取消传输"},
};

// The codes serve three purposes: they name the rows, build the QLocale to load, and select the
// column in ExpectedTexts::in().
const QStringList languages{QStringLiteral("ko"), QStringLiteral("en"), QStringLiteral("ja"),
                            QStringLiteral("zh")};

} // namespace

// Qt Test finds the tests through the private slots and pairs them by name: a slot X gets its rows
// from X_data. Renaming one without the other leaves the check without its rows.
class TestAppStrings : public QObject {
    Q_OBJECT

private slots:
    void plainEntries_data();
    void plainEntries();
    void composedEntries_data();
    void composedEntries();
    void localeChoosesLanguage_data();
    void localeChoosesLanguage();
    void localeFromLanguageCode_data();
    void localeFromLanguageCode();
};

// Crosses the table with the languages. Index 0 gives navTransfer/ko, navTransfer/en,
// navTransfer/ja and navTransfer/zh, so a failure names both the entry and the language.
void TestAppStrings::plainEntries_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("language");
    // The cast keeps the comparison signed, and i must stay an int because the value streamed into
    // a row has to match the column's type.
    for (int i = 0; i < int(std::size(expectedTexts)); ++i) {
        for (const QString& language : languages) {
            const QString row = QString::fromUtf16(expectedTexts[i].name) + u'/' + language;
            QTest::newRow(qPrintable(row)) << i << language;
        }
    }
}

// Loads the catalogue the way the delegate hands it out, from a bare language code, and reads one
// entry from it.
void TestAppStrings::plainEntries() {
    QFETCH(int, index);
    QFETCH(QString, language);
    const ExpectedTexts& expected = expectedTexts[index];
    const AppStrings strings = AppStringsDelegate().load(QLocale(language));
    // The outer parentheses are needed because a call binds tighter than .*; the member access
    // expected.entry is resolved first, then applied to strings.
    QCOMPARE((strings.*expected.entry)(), expected.in(language));
}

// The composed texts are produced here, while the rows are built, and stored as finished strings.
// A crash in one of these calls would therefore show up in the data function and not under the
// row's name.
void TestAppStrings::composedEntries_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("actual");
    QTest::addColumn<QString>("expected");

    // The values are streamed in the order the columns were added: language, actual, expected. All
    // three are strings, so a swap would compile and only show in the results.
    const auto add = [](const char* name, const QString& language, const QString& actual,
                        const QString& expected) {
        QTest::newRow(name) << language << actual << expected;
    };
    // The four catalogues are loaded once and shared by all the rows below.
    const AppStrings ko = AppStringsDelegate().load(QLocale(QStringLiteral("ko")));
    const AppStrings en = AppStringsDelegate().load(QLocale(QStringLiteral("en")));
    const AppStrings ja = AppStringsDelegate().load(QLocale(QStringLiteral("ja")));
    const AppStrings zh = AppStringsDelegate().load(QLocale(QStringLiteral("zh")));

    // No singular form in any language, no grouping separators in large counts.
    add("fileCount 0 ko", u"ko"_s, ko.fileCount(0), u"파일 0개"_s);
    add("fileCount 1 en", u"en"_s, en.fileCount(1), u"1 files"_s);
    add("fileCount 12 ja", u"ja"_s, ja.fileCount(12), u"12件のファイル"_s);
    add("fileCount 12 zh", u"zh"_s, zh.fileCount(12), u"12个文件"_s);
    // Formatting the number by the English locale would give "12,345 files" here.
    add("fileCount 12345 en", u"en"_s, en.fileCount(12345), u"12345 files"_s);

    // Zero has no special wording; the count is shown as it is.
    add("selectedDelete 0 en", u"en"_s, en.selectedDelete(0), u"Delete selected (0)"_s);
    add("selectedDelete 1 ko", u"ko"_s, ko.selectedDelete(1), u"선택 삭제 1개"_s);
    // U+FF08 and U+FF09 are the full-width parentheses, written as escapes because they are easily
    // mistaken for the ASCII ones used in English. Japanese adds a counter after the number, while
    // the Chinese row below has the bare number.
    add("selectedDelete 12 ja", u"ja"_s, ja.selectedDelete(12), u"選択削除\uFF0812件\uFF09"_s);
    add("selectedDelete 12 zh", u"zh"_s, zh.selectedDelete(12), u"删除所选\uFF0812\uFF09"_s);

    add("syncedByMe empty ko", u"ko"_s, ko.syncedByMe(QString()),
        u"내가 올린 동기화 파일 \u00B7 "_s);
    // With an empty path the label keeps its separator, a middle dot (U+00B7), and the space after
    // it.
    add("syncedByMe empty en", u"en"_s, en.syncedByMe(QString()), u"Uploaded by me \u00B7 "_s);
    // The path goes in unchanged, even when it looks like a placeholder.
    add("syncedByMe path ja", u"ja"_s, ja.syncedByMe(u"/home/u/문서/%1 a.txt"_s),
        u"自分がアップロードした同期ファイル \u00B7 /home/u/문서/%1 a.txt"_s);
    add("syncedByMe path zh", u"zh"_s, zh.syncedByMe(u"C:/x"_s), u"我上传的同步文件 \u00B7 C:/x"_s);

    // The second confirmation of a large clean-up: the exact numbers, the group and the folder,
    // inserted as they are even when they look like placeholders.
    add("massDeletionTitle 12 ko", u"ko"_s, ko.massDeletionTitle(12),
        u"서버 파일 12개를 삭제할까요?"_s);
    add("massDeletionTitle 3 en", u"en"_s, en.massDeletionTitle(3), u"Delete 3 server files?"_s);
    // Deleting 12 of 12 selects the "All" wording. The group name contains %1 and the folder %2:
    // filling in the values one after another would let a later value land inside an earlier one,
    // for example the folder inside "Design %1".
    add("massDeletionText all en", u"en"_s,
        en.massDeletionText(12, 12, u"Design %1"_s, u"/home/u/%2"_s),
        u"All 12 files in the server folder of “Design %1” will be deleted, because the local "
        u"folder /home/u/%2 does not hold them. The other members of the group lose them too."_s);
    // Deleting 11 of 20 selects the wording that gives both numbers. The arguments are the deleted
    // count and then the total, but the Korean and Japanese sentences state the total first, so
    // swapped placeholders would fail here.
    add("massDeletionText most ko", u"ko"_s, ko.massDeletionText(11, 20, u"설계팀"_s, u"/d"_s),
        u"‘설계팀’ 그룹의 서버 폴더에 있는 파일 20개 중 11개가 삭제됩니다. 로컬 폴더 /d에 없는 "
        u"파일이기 때문입니다. 그룹의 다른 멤버에게서도 삭제됩니다."_s);
    add("massDeletionText most ja", u"ja"_s, ja.massDeletionText(11, 20, u"G"_s, u"/d"_s),
        u"「G」のサーバーフォルダにあるファイル20件のうち11件が削除されます。ローカルフォルダ /d "
        u"にないためです。グループの他のメンバーからも削除されます。"_s);
    // The count has spaces around it here, unlike the Chinese fileCount above. The comparison is
    // exact, so spacing is part of the expected text.
    add("deleteFiles 11 zh", u"zh"_s, zh.deleteFiles(11), u"删除 11 个文件"_s);

    // The progress line's estimate parts.
    add("transferRate ko", u"ko"_s, ko.transferRate(ko.perSecond(u"1.5 MB"_s)),
        u"속도 1.5 MB/초"_s);
    // The caller passes the dash for an unknown time; timeLeft only puts its label in front.
    add("timeLeft unknown en", u"en"_s, en.timeLeft(u"—"_s), u"Time left —"_s);
    add("minutesSeconds ja", u"ja"_s, ja.minutesSeconds(3, 20), u"3分20秒"_s);
    // The smaller unit is not padded: five minutes is 5, not 05.
    add("hoursMinutes zh", u"zh"_s, zh.hoursMinutes(1, 5), u"1小时5分钟"_s);
    add("seconds en", u"en"_s, en.seconds(45), u"45 s"_s);

    // The summaries of automatic sync's notifications.
    add("filesArrived 1 en", u"en"_s, en.filesArrived(1), u"1 file arrived"_s);
    // English does tell one from many here: "1 file arrived" against "3 files arrived". This
    // differs from fileCount, which gives "1 files".
    add("filesArrived 3 en", u"en"_s, en.filesArrived(3), u"3 files arrived"_s);
    add("filesArrived 3 ko", u"ko"_s, ko.filesArrived(3), u"파일 3개를 받았습니다"_s);
    add("filesArrived 3 ja", u"ja"_s, ja.filesArrived(3), u"3 個のファイルを受信しました"_s);
    add("filesArrived 3 zh", u"zh"_s, zh.filesArrived(3), u"收到 3 个文件"_s);
    add("localEditsKept 1 en", u"en"_s, en.localEditsKept(1), u"1 local edit kept"_s);
    add("localEditsKept 2 ko", u"ko"_s, ko.localEditsKept(2), u"로컬 변경 2개를 보존했습니다"_s);
    add("localEditsKept 2 ja", u"ja"_s, ja.localEditsKept(2),
        u"ローカルの変更 2 件を保存しました"_s);
    add("localEditsKept 2 zh", u"zh"_s, zh.localEditsKept(2), u"已保留 2 个本地修改"_s);
}

void TestAppStrings::composedEntries() {
    QFETCH(QString, actual);
    QFETCH(QString, expected);
    QCOMPARE(actual, expected);
}

// "supported" is what isSupported() must answer, and "language" is the catalogue load() must
// return. They are separate columns because load() still returns English for a locale that is not
// supported.
void TestAppStrings::localeChoosesLanguage_data() {
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<bool>("supported");
    QTest::addColumn<QString>("language");

    QTest::newRow("Korean (South Korea)") << QLocale(u"ko_KR"_s) << true << u"ko"_s;
    QTest::newRow("English (United Kingdom)") << QLocale(u"en_GB"_s) << true << u"en"_s;
    QTest::newRow("Japanese (Japan)") << QLocale(u"ja_JP"_s) << true << u"ja"_s;
    // There is a single Chinese catalogue, so a Taiwanese locale and the traditional script below
    // get the same texts as plain zh.
    QTest::newRow("Chinese (Taiwan)") << QLocale(u"zh_TW"_s) << true << u"zh"_s;
    QTest::newRow("Chinese, traditional script")
        << QLocale(QLocale::Chinese, QLocale::TraditionalHanScript, QLocale::AnyTerritory) << true
        << u"zh"_s;
    QTest::newRow("French (France) falls back to English")
        << QLocale(u"fr_FR"_s) << false << u"en"_s;
    // The C locale is a language of its own in Qt, not a form of English, so it counts as
    // unsupported although it ends up with the English texts.
    QTest::newRow("C locale falls back to English") << QLocale::c() << false << u"en"_s;
}

void TestAppStrings::localeChoosesLanguage() {
    QFETCH(QLocale, locale);
    QFETCH(bool, supported);
    QFETCH(QString, language);

    const AppStringsDelegate delegate;
    QCOMPARE(delegate.isSupported(locale), supported);
    // A newly made delegate of the same kind must not ask for the texts to be loaded again.
    QVERIFY(!delegate.shouldReload(AppStringsDelegate()));

    const AppStrings strings = delegate.load(locale);
    // The catalogue is built for the bare language: territory and script are dropped.
    QCOMPARE(languageCode(strings.locale()), language);
    // Compares the whole locale, not just its code. For en_GB the result must equal QLocale("en"),
    // which a catalogue that kept the British territory would not.
    QCOMPARE(strings.locale(), QLocale(language));
    // Goes through the whole table within one row. QCOMPARE leaves the function at the first
    // mismatch, so the entries after it go unchecked; the plainEntries rows show each one
    // separately.
    for (const ExpectedTexts& expected : expectedTexts) {
        QCOMPARE((strings.*expected.entry)(), expected.in(language));
    }
    // Building the strings directly from the full locale must agree with going through the
    // delegate. For fr_FR this means the constructor has to fall back to English by itself.
    QCOMPARE(AppStrings(locale).fileCount(3), strings.fileCount(3));
}

void TestAppStrings::localeFromLanguageCode_data() {
    // The column type must be exactly std::optional<QString>; std::optional(u"ko"_s) in the rows
    // deduces that type.
    QTest::addColumn<std::optional<QString>>("code");
    QTest::addColumn<QString>("expected"); // empty: no locale

    QTest::newRow("ko") << std::optional(u"ko"_s) << u"ko"_s;
    QTest::newRow("en") << std::optional(u"en"_s) << u"en"_s;
    QTest::newRow("zh") << std::optional(u"zh"_s) << u"zh"_s;
    // White space around the code is dropped before it is matched, including the tab and newline
    // in the next row.
    QTest::newRow("ja with blanks around it") << std::optional(u" ja "_s) << u"ja"_s;
    QTest::newRow("ja with tab and newline") << std::optional(u"\tja\n"_s) << u"ja"_s;
    // Case is not folded, so only the lower-case code matches.
    QTest::newRow("upper-case JA") << std::optional(u"JA"_s) << QString();
    QTest::newRow("upper-case KO") << std::optional(u"KO"_s) << QString();
    // A code with a territory or script is rejected here, although a whole locale such as zh_TW is
    // accepted by the delegate. Only the bare codes are valid as a stored choice.
    QTest::newRow("zh_CN") << std::optional(u"zh_CN"_s) << QString();
    QTest::newRow("zh-Hans") << std::optional(u"zh-Hans"_s) << QString();
    QTest::newRow("fr") << std::optional(u"fr"_s) << QString();
    QTest::newRow("empty") << std::optional(QString()) << QString();
    QTest::newRow("white space only") << std::optional(u" \t\n "_s) << QString();
    // An optional without a value, as opposed to the one holding an empty string two rows up. Both
    // must give no locale.
    QTest::newRow("nothing stored") << std::optional<QString>() << QString();
}

void TestAppStrings::localeFromLanguageCode() {
    QFETCH(std::optional<QString>, code);
    QFETCH(QString, expected);

    // The ostrel:: prefix is required: inside this class the plain name finds the test slot of the
    // same name, which hides the free function.
    const std::optional<QLocale> locale = ostrel::localeFromLanguageCode(code);
    if (expected.isEmpty()) {
        // When the check holds there is no locale to name, so the message tests the optional
        // before reading it.
        QVERIFY2(!locale, qPrintable(locale ? locale->name() : QString()));
    } else {
        // QVERIFY returns from the function on failure, so the lines below do not dereference an
        // empty optional.
        QVERIFY(locale);
        QCOMPARE(languageCode(*locale), expected);
        QCOMPARE(*locale, QLocale(expected));
    }
}

// The guiless main creates a QCoreApplication, so the tests need no display. The moc output has to
// be included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestAppStrings)
#include "tst_app_strings.moc"
