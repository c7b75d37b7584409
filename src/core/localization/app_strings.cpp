/*
 * Holds the interface texts in Korean, English, Japanese and Chinese, written straight into the
 * code. A text method hands its four wordings to t(), which picks one by the language code fixed
 * in the constructor. AppStrings::of() asks AppLocale for the locale in effect, and
 * AppStringsDelegate::load() reduces it to a bare supported language or to English. Texts with
 * several values carry numbered markers that are filled after t() has chosen, so each translation
 * can place them in its own order. A catalogue keeps no link to AppLocale, so a language change
 * needs a new one.
 */
#include "localization/app_strings.h"

#include "localization/app_locale.h"

namespace ostrel {

namespace {
// These must equal what languageCode() returns, because t() compares them exactly, case included.
// The code for English serves only as the fallback in AppStringsDelegate::load(); t() never tests
// for it.
const QString korean = QStringLiteral("ko");
const QString english = QStringLiteral("en");
const QString japanese = QStringLiteral("ja");
const QString chinese = QStringLiteral("zh");
} // namespace

// The code is worked out once here, so a lookup costs no more than a few string comparisons. The
// locale is kept as given: built directly from a French locale, the catalogue shows English texts
// while locale() still says French.
AppStrings::AppStrings(const QLocale& locale)
    : m_locale(locale), m_languageCode(languageCode(locale)) {}

// Goes through effectiveLocale() rather than locale(), so the system's languages decide while the
// user has chosen none. The result is a snapshot: appLocale is read during this call and not kept.
AppStrings AppStrings::of(const AppLocale& appLocale) {
    return AppStringsDelegate().load(appLocale.effectiveLocale());
}

// The parameters run English, Japanese, Korean, Chinese, which is neither the order of the tests
// below nor that of supportedLocales(). All four have the same type, so the compiler accepts
// swapped texts without complaint. The chosen view is copied into a QString, so the result does
// not depend on the arguments staying alive.
QString AppStrings::t(QStringView en, QStringView ja, QStringView ko, QStringView zh) const {
    // Only the language decides; territory and script are never looked at, so every Chinese
    // locale gets the one (simplified) set of texts.
    if (m_languageCode == korean) {
        return ko.toString();
    }
    if (m_languageCode == japanese) {
        return ja.toString();
    }
    if (m_languageCode == chinese) {
        return zh.toString();
    }
    // English has no test of its own: "en", "fr" and any other code end here. A language added to
    // supportedLocales() therefore shows English texts until it gets a parameter and a branch in
    // this function.
    return en.toString();
}

// The name speaks of transfer, but the label names the shared folders.
QString AppStrings::navTransfer() const {
    return t(u"Shared", u"共有フォルダ", u"공유폴더", u"共享文件夹");
}

QString AppStrings::navLogs() const {
    return t(u"Activity", u"履歴", u"작업기록", u"记录");
}

QString AppStrings::myGroups() const {
    return t(u"My groups", u"マイグループ", u"내 그룹", u"我的群组");
}

QString AppStrings::loadGroups() const {
    return t(u"Load my groups", u"マイグループを読み込む", u"내 그룹 불러오기", u"加载我的群组");
}

QString AppStrings::loadingGroups() const {
    return t(u"Loading groups", u"グループを読み込み中", u"그룹 목록을 불러오는 중",
             u"正在加载群组");
}

QString AppStrings::noGroups() const {
    return t(u"No joined groups.", u"参加中のグループはありません。", u"참여 중인 그룹이 없습니다.",
             u"没有已加入的群组。");
}

QString AppStrings::myStorage() const {
    return t(u"My storage", u"自分の容量", u"내 계정 용량", u"我的容量");
}

QString AppStrings::loginAccount() const {
    return t(u"Signed-in account", u"ログインアカウント", u"로그인 계정", u"登录账户");
}

QString AppStrings::logout() const {
    return t(u"Sign out", u"ログアウト", u"로그아웃", u"退出登录");
}

QString AppStrings::emailSupport() const {
    return t(u"Email support", u"メールで問い合わせ", u"메일 문의", u"邮件咨询");
}

QString AppStrings::companyName() const {
    return t(u"Kestova Co., Ltd.", u"Kestova株式会社", u"(주)케스토바", u"Kestova 有限公司");
}

QString AppStrings::language() const {
    return t(u"Language", u"言語", u"언어", u"语言");
}

QString AppStrings::loginTagline() const {
    return t(u"Sync shared group folders in one place", u"グループ共有フォルダをまとめて同期",
             u"그룹 공유폴더 동기화를 한 번에", u"一站式同步群组共享文件夹");
}

// The line break is part of the text and sits where each language reads well. English, Japanese
// and Korean take two lines while Chinese has one, so a layout must not count on a fixed number of
// lines.
QString AppStrings::termsNotice() const {
    return t(u"By continuing, you agree to the terms of service\nand privacy policy.",
             u"開始すると利用規約とプライバシーポリシーに\n同意したものとみなされます。",
             u"시작하면 서비스 약관 및 개인정보 처리방침에\n동의한 것으로 간주됩니다.",
             u"继续即表示您同意服务条款和隐私政策。");
}

QString AppStrings::loginTitle() const {
    return t(u"Sign in with ID", u"IDでログイン", u"아이디로 로그인", u"使用账号登录");
}

QString AppStrings::signUpTitle() const {
    return t(u"Create account", u"アカウント作成", u"회원가입", u"创建账号");
}

QString AppStrings::name() const {
    return t(u"Nickname", u"ニックネーム", u"닉네임", u"昵称");
}

QString AppStrings::email() const {
    return t(u"Email", u"メール", u"이메일", u"邮箱");
}

QString AppStrings::loginId() const {
    return t(u"Login ID", u"ログインID", u"아이디", u"登录账号");
}

QString AppStrings::password() const {
    return t(u"Password", u"パスワード", u"비밀번호", u"密码");
}

QString AppStrings::passwordConfirm() const {
    return t(u"Confirm password", u"パスワード確認", u"비밀번호 확인", u"确认密码");
}

QString AppStrings::showPassword() const {
    return t(u"Show password", u"パスワードを表示", u"비밀번호 보기", u"显示密码");
}

QString AppStrings::hidePassword() const {
    return t(u"Hide password", u"パスワードを非表示", u"비밀번호 숨기기", u"隐藏密码");
}

QString AppStrings::login() const {
    return t(u"Sign in", u"ログイン", u"로그인", u"登录");
}

QString AppStrings::signUp() const {
    return t(u"Sign up", u"登録", u"회원가입", u"注册");
}

QString AppStrings::alreadyAccount() const {
    return t(u"I already have an account", u"すでにアカウントがあります", u"이미 계정이 있어요",
             u"已有账号");
}

QString AppStrings::forgotPassword() const {
    return t(u"Forgot password", u"パスワードを忘れた場合", u"비밀번호 찾기", u"找回密码");
}

// Kept apart from forgotPassword() although the Korean and Chinese texts are the same, because
// English and Japanese word the two differently.
QString AppStrings::forgotPasswordTitle() const {
    return t(u"Find password", u"パスワードを探す", u"비밀번호 찾기", u"找回密码");
}

QString AppStrings::forgotPasswordMessage() const {
    return t(u"Enter your login ID and email to request password reset instructions.",
             u"登録したIDとメールアドレスを入力すると、パスワード再設定案内をリクエストします。",
             u"가입한 아이디와 이메일을 입력하면 비밀번호 재설정 안내를 요청합니다.",
             u"输入注册账号和邮箱后，将请求密码重置说明。");
}

QString AppStrings::forgotPasswordSubmit() const {
    return t(u"Request", u"リクエスト", u"요청하기", u"请求");
}

QString AppStrings::cancel() const {
    return t(u"Cancel", u"キャンセル", u"취소", u"取消");
}

// Adjacent literals are joined into one string with no line break. The Korean text needs the space
// before its split, since nothing else separates the two words; the Japanese text has none there,
// as it would show up as a gap.
QString AppStrings::waitingForKeyring() const {
    return t(u"Waiting for the keyring. It may be asking for its password in another window.",
             u"キーリングの応答を待っています。別のウィンドウでキーリングのパスワードを求めている"
             u"可能性があります。",
             u"키링의 응답을 기다리는 중입니다. 다른 창에서 키링 비밀번호를 묻고 있을 수 "
             u"있습니다.",
             u"正在等待密钥环响应。它可能正在另一个窗口中要求输入密钥环密码。");
}

QString AppStrings::localFolder() const {
    return t(u"Local folder", u"ローカルフォルダ", u"로컬 폴더", u"本地文件夹");
}

QString AppStrings::folderPrepared() const {
    return t(u"Select a group to prepare the local folder.",
             u"グループを選択するとローカルフォルダを準備します。",
             u"그룹을 선택하면 로컬 폴더가 준비됩니다.", u"选择群组后会准备本地文件夹。");
}

QString AppStrings::changeFolder() const {
    return t(u"Change folder", u"フォルダを変更", u"로컬 폴더 변경", u"更改文件夹");
}

QString AppStrings::localStorage() const {
    return t(u"Local storage", u"ローカル容量", u"로컬 용량", u"本地容量");
}

QString AppStrings::groupStorage() const {
    return t(u"Group storage", u"グループ容量", u"선택 그룹 용량", u"群组容量");
}

QString AppStrings::syncNow() const {
    return t(u"Sync now", u"今すぐ同期", u"지금 동기화", u"立即同步");
}

QString AppStrings::syncing() const {
    return t(u"Syncing", u"同期中", u"동기화 중", u"同步中");
}

QString AppStrings::downloadFromServer() const {
    return t(u"Download from server", u"サーバーから取得", u"서버 기준 내려받기", u"从服务器下载");
}

QString AppStrings::cleanServer() const {
    return t(u"Clean server", u"サーバー整理", u"서버 정리", u"清理服务器");
}

QString AppStrings::clearSelection() const {
    return t(u"Clear selection", u"選択解除", u"선택 해제", u"清除选择");
}

QString AppStrings::noLocalFiles() const {
    return t(u"No local files.", u"ローカルフォルダにファイルがありません。",
             u"로컬 폴더에 파일이 없습니다.", u"本地文件夹中没有文件。");
}

QString AppStrings::addFiles() const {
    return t(u"Add files", u"ファイル追加", u"파일 추가", u"添加文件");
}

QString AppStrings::dragFiles() const {
    return t(u"Drag files here to sync.", u"同期するファイルをここにドラッグしてください。",
             u"동기화할 파일을 여기에 끌어다 놓으세요.", u"将要同步的文件拖到这里。");
}

QString AppStrings::dropToAdd() const {
    return t(u"Drop here to add to the local folder.",
             u"ここにドロップするとローカルフォルダに追加されます。",
             u"여기에 놓으면 로컬 폴더에 추가됩니다.", u"拖放到此处会添加到本地文件夹。");
}

QString AppStrings::process() const {
    return t(u"Workflow", u"処理方法", u"처리 방식", u"处理方式");
}

QString AppStrings::dropWorkflow() const {
    return t(u"Dropped files are copied locally and synced with the selected group.",
             u"ドロップしたファイルはローカルにコピーされ、選択したグループと同期されます。",
             u"드롭된 파일은 로컬 폴더에 복사되고 선택한 그룹과 동기화됩니다.",
             u"拖放的文件会复制到本地并与所选群组同步。");
}

QString AppStrings::autoSync() const {
    return t(u"Keep this folder in step automatically", u"このフォルダを自動で同期し続ける",
             u"이 폴더를 자동으로 동기화 상태로 유지", u"自动保持此文件夹同步");
}

QString AppStrings::showNotifications() const {
    return t(u"Show notifications", u"通知を表示", u"알림 표시", u"显示通知");
}

QString AppStrings::startAtLogin() const {
    return t(u"Start at login", u"ログイン時に起動", u"로그인할 때 시작", u"登录时启动");
}

QString AppStrings::trayOpen() const {
    return t(u"Open", u"開く", u"열기", u"打开");
}

// The hour is spelled out in all four wordings and is not a parameter, so a pause of another
// length needs each of them edited.
QString AppStrings::trayPause() const {
    return t(u"Pause automatic sync for one hour", u"自動同期を1時間一時停止",
             u"자동 동기화 1시간 일시 중지", u"暂停自动同步一小时");
}

QString AppStrings::trayResume() const {
    return t(u"Resume automatic sync", u"自動同期を再開", u"자동 동기화 다시 시작",
             u"恢复自动同步");
}

QString AppStrings::trayQuit() const {
    return t(u"Quit", u"終了", u"종료", u"退出");
}

QString AppStrings::trayIdle() const {
    return t(u"Up to date", u"最新の状態です", u"최신 상태입니다", u"已是最新");
}

// Sends the user to the page labelled by navLogs(). The Japanese, Korean and Chinese texts repeat
// that label word for word, so renaming the page means changing this text too.
QString AppStrings::trayError() const {
    return t(u"Sync failed: see the activity log", u"同期に失敗しました。履歴を確認してください",
             u"동기화 실패: 작업기록을 확인하세요", u"同步失败：请查看记录");
}

QString AppStrings::trayPaused() const {
    return t(u"Automatic sync paused", u"自動同期を一時停止中", u"자동 동기화 일시 중지됨",
             u"自动同步已暂停");
}

// Names the command whose label is trayQuit(); the two should keep the same word in each language
// so that the user can find it in the menu.
QString AppStrings::closedToTray() const {
    return t(u"Still running in the tray to keep your folders in step. Quit from the tray menu.",
             u"フォルダを同期し続けるため、トレイで動作を続けます。終了はトレイメニューから。",
             u"폴더를 계속 동기화하도록 트레이에서 실행 중입니다. 종료는 트레이 메뉴에서 하세요.",
             u"为保持文件夹同步，程序将在托盘中继续运行。请从托盘菜单退出。");
}

// Only English needs a separate singular: 1 gives "1 file arrived", while 0 and 5 give "0 files
// arrived" and "5 files arrived". The other three wordings serve for all counts.
QString AppStrings::filesArrived(qint64 count) const {
    const QString n = QString::number(count);
    return t(count == 1 ? u"%1 file arrived" : u"%1 files arrived",
             u"%1 個のファイルを受信しました", u"파일 %1개를 받았습니다", u"收到 %1 个文件")
        .arg(n);
}

QString AppStrings::localEditsKept(qint64 count) const {
    const QString n = QString::number(count);
    return t(count == 1 ? u"%1 local edit kept" : u"%1 local edits kept",
             u"ローカルの変更 %1 件を保存しました", u"로컬 변경 %1개를 보존했습니다",
             u"已保留 %1 个本地修改")
        .arg(n);
}

QString AppStrings::autoSyncStopped() const {
    return t(u"Automatic sync stopped", u"自動同期が停止しました", u"자동 동기화가 멈췄습니다",
             u"自动同步已停止");
}

QString AppStrings::requiredField() const {
    return t(u"Required", u"必須", u"필수 입력", u"必填");
}

QString AppStrings::chooseFilesToAdd() const {
    return t(u"Choose files to add (Enter)", u"追加するファイルを選択（Enter）",
             u"추가할 파일 선택 (Enter)", u"选择要添加的文件（Enter）");
}

// The marker stands where each language wants the number: 12 becomes "12 files" in English and "파일
// 12개" in Korean. QString::number() writes no group separators, so 12000 appears as "12000".
QString AppStrings::fileCount(qint64 count) const {
    return t(u"%1 files", u"%1件のファイル", u"파일 %1개", u"%1个文件").arg(QString::number(count));
}

// The English text puts the number in brackets, which spares it a singular form: 1 gives "Delete
// selected (1)".
QString AppStrings::selectedDelete(qint64 count) const {
    return t(u"Delete selected (%1)", u"選択削除（%1件）", u"선택 삭제 %1개", u"删除所选（%1）")
        .arg(QString::number(count));
}

QString AppStrings::syncedByMe(const QString& text) const {
    // Appended rather than substituted: a path may itself contain "%1".
    return t(u"Uploaded by me · ", u"自分がアップロードした同期ファイル · ",
             u"내가 올린 동기화 파일 · ", u"我上传的同步文件 · ") +
           text;
}

// Compares language codes rather than whole locales, because the entries of supportedLocales()
// stand for a language only. A Korean locale of any territory passes, where comparing QLocale
// objects could turn it down.
bool AppStringsDelegate::isSupported(const QLocale& locale) const {
    const QString code = languageCode(locale);
    for (const QLocale& supported : supportedLocales()) {
        if (languageCode(supported) == code) {
            return true;
        }
    }
    return false;
}

// The catalogue's locale() is the reduced locale, not the one passed in. For French it is English,
// so the locale and the texts agree, unlike in a catalogue constructed directly from a French
// locale.
AppStrings AppStringsDelegate::load(const QLocale& locale) const {
    // Territory and script are dropped: the catalogue is built for the bare language.
    return AppStrings(isSupported(locale) ? QLocale(languageCode(locale)) : QLocale(english));
}

// The same count also goes to massDeletionText() and deleteFiles(). Nothing here checks that the
// three agree, so the caller has to pass one number to all of them.
QString AppStrings::massDeletionTitle(qint64 count) const {
    return t(u"Delete %1 server files?", u"サーバーのファイル%1件を削除しますか？",
             u"서버 파일 %1개를 삭제할까요?", u"要删除服务器上的 %1 个文件吗？")
        .arg(QString::number(count));
}

QString AppStrings::massDeletionText(qint64 count, qint64 total, const QString& group,
                                     const QString& folder) const {
    // One arg() call with every value, so that a "%1" inside a name is not taken as a marker.
    if (count >= total) {
        // Here %1 is the count, %2 the group and %3 the folder; the total is left out because
        // everything goes. A count above the total also takes this wording, which avoids a
        // sentence such as "12 of the 10 files". In the Japanese text the "%" ending one literal
        // and the "1" opening the next are joined at compile time into a single %1 marker.
        return t(u"All %1 files in the server folder of “%2” will be deleted, because the local "
                 u"folder %3 does not hold them. The other members of the group lose them too.",
                 u"「%2」のサーバーフォルダにあるファイル%"
                 u"1件がすべて削除されます。ローカルフォルダ "
                 u"%3 にないためです。グループの他のメンバーからも削除されます。",
                 u"‘%2’ 그룹의 서버 폴더에 있는 파일 %1개가 모두 삭제됩니다. 로컬 폴더 %3에 없는 "
                 u"파일이기 때문입니다. 그룹의 다른 멤버에게서도 삭제됩니다.",
                 u"“%2”的服务器文件夹中的全部 %1 个文件将被删除，因为本地文件夹 %3 "
                 u"中没有这些文件。群组的其他成员也将无法再使用它们。")
            .arg(QString::number(count), group, folder);
    }
    // With the total added, the markers shift: %2 is now the total, %3 the group and %4 the
    // folder. A count of 3 and a total of 10 begin "3 of the 10 files". The Japanese, Korean and
    // Chinese texts name the group first and the total before the count, which works because arg()
    // goes by marker number, not by position.
    return t(u"%1 of the %2 files in the server folder of “%3” will be deleted, because the local "
             u"folder %4 does not hold them. The other members of the group lose them too.",
             u"「%3」のサーバーフォルダにあるファイル%2件のうち%"
             u"1件が削除されます。ローカルフォルダ "
             u"%4 にないためです。グループの他のメンバーからも削除されます。",
             u"‘%3’ 그룹의 서버 폴더에 있는 파일 %2개 중 %1개가 삭제됩니다. 로컬 폴더 %4에 없는 "
             u"파일이기 때문입니다. 그룹의 다른 멤버에게서도 삭제됩니다.",
             u"“%3”的服务器文件夹中 %2 个文件里的 %1 个将被删除，因为本地文件夹 %4 "
             u"中没有这些文件。群组的其他成员也将无法再使用它们。")
        .arg(QString::number(count), QString::number(total), group, folder);
}

// Says what happens to the files instead of reusing cancel(), so that the choice is clear beside
// deleteFiles().
QString AppStrings::keepFiles() const {
    return t(u"Keep files", u"削除しない", u"파일 유지", u"保留文件");
}

QString AppStrings::deleteFiles(qint64 count) const {
    return t(u"Delete %1 files", u"%1件を削除", u"%1개 삭제", u"删除 %1 个文件")
        .arg(QString::number(count));
}

QString AppStrings::cancelTransfer() const {
    return t(u"Cancel transfer", u"転送をキャンセル", u"전송 취소", u"取消传输");
}

// The trailing space in each label is the only separator from the value. The value is appended,
// not substituted, so a percent sign in it stays as it is.
QString AppStrings::transferRate(const QString& rate) const {
    return t(u"Speed ", u"速度 ", u"속도 ", u"速度 ") + rate;
}

QString AppStrings::timeLeft(const QString& duration) const {
    return t(u"Time left ", u"残り時間 ", u"남은 시간 ", u"剩余时间 ") + duration;
}

QString AppStrings::perSecond(const QString& bytes) const {
    return bytes + t(u"/s", u"/秒", u"/초", u"/秒");
}

QString AppStrings::seconds(qint64 seconds) const {
    return t(u"%1 s", u"%1秒", u"%1초", u"%1秒").arg(QString::number(seconds));
}

// Nothing is carried over, so the caller splits the duration first: 125 seconds are passed as 2
// and 5 and give "2 min 5 s", while 1 and 75 would read "1 min 75 s".
QString AppStrings::minutesSeconds(qint64 minutes, qint64 seconds) const {
    return t(u"%1 min %2 s", u"%1分%2秒", u"%1분 %2초", u"%1分%2秒")
        .arg(QString::number(minutes), QString::number(seconds));
}

QString AppStrings::minutes(qint64 minutes) const {
    return t(u"%1 min", u"%1分", u"%1분", u"%1分钟").arg(QString::number(minutes));
}

// Minutes are expected below 60, as the remainder after whole hours: 3725 seconds are 1 and 2,
// giving "1 h 2 min", and the odd 5 seconds have no place here. Zero minutes are still written, as
// in "1 h 0 min".
QString AppStrings::hoursMinutes(qint64 hours, qint64 minutes) const {
    return t(u"%1 h %2 min", u"%1時間%2分", u"%1시간 %2분", u"%1小时%2分钟")
        .arg(QString::number(hours), QString::number(minutes));
}

} // namespace ostrel
