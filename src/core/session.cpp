// Sign-in, sign-up, password reset and sign-out.
#include "errors.h"
#include "home_state.h"
#include "json_util.h"
#include "off_thread.h"
#include "request_helpers.h"

#include <array>

namespace ostrel {

namespace {

const QString kMissingCredentials = QStringLiteral("아이디와 비밀번호를 입력해주세요.");
const QString kMissingProfile = QStringLiteral("회원가입은 닉네임, 이메일이 필요합니다.");
const QString kConfirmationMismatch = QStringLiteral("비밀번호 확인이 일치하지 않습니다.");
const QString kWrongCredentials = QStringLiteral("아이디 또는 비밀번호가 올바르지 않습니다.");
const QString kSignedIn = QStringLiteral("로그인 완료: ");
const QString kMissingResetInput = QStringLiteral("아이디와 이메일을 입력해주세요.");
const QString kResetRequested = QStringLiteral("비밀번호 재설정 안내를 요청했습니다.");
const QString kSignedOut = QStringLiteral("로그아웃 완료");

constexpr const char* kDeviceLabel = "Ostrel Desktop";

// The password-reset addresses, tried in this order while the server answers 404 or 405.
constexpr std::array<const char*, 4> kResetPaths = {
    "/auth/password-reset",
    "/auth/forgot-password",
    "/auth/password/forgot",
    "/auth/reset-password/request",
};

// What the sign-in form held when the user started the request. The password travels only in
// the request body; it is never logged or put into a message.
struct SignInInput {
    bool registerMode = false;
    QString loginId; // trimmed
    QString password;
    QString name;  // trimmed
    QString email; // trimmed
};

// The session a successful sign-in or sign-up answer describes.
struct SignInAnswer {
    qint64 memberId = 0;
    std::optional<QString> token;
    QString userLabel;
};

QByteArray jsonBytes(const Json& value) {
    return QByteArray::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

QString wrongCredentialsOr(bool registerMode, const HttpResponse& response) {
    const int status = response.status;
    if (!registerMode && (status == 400 || status == 401 || status == 403 || status == 404))
        return kWrongCredentials;
    return apiErrorMessage(response);
}

// Reads the answer completely before anything is set, so that a malformed answer leaves the
// session as it was. Throws FormatError.
SignInAnswer readSignInAnswer(const HttpResponse& response, const QString& typedLoginId) {
    const Json body = parseJsonOrThrow(response.bodyText());
    if (!body.is_object())
        throw FormatError(QStringLiteral("the sign-in answer is not a JSON object"));
    const Json* member = jsonMember(body, "member");
    if (!member || !member->is_object())
        throw FormatError(QStringLiteral("the sign-in answer has no \"member\" object"));
    const Json* id = jsonMember(*member, "id");
    const std::optional<qint64> memberId = id ? jsonInt(*id) : std::nullopt;
    if (!memberId)
        throw FormatError(QStringLiteral("the sign-in answer has no integer \"member\".\"id\""));

    SignInAnswer answer;
    answer.memberId = *memberId;
    if (const Json* token = jsonMember(body, "token"); token && !token->is_null())
        answer.token = jsonTextForm(*token);
    const Json* name = jsonMember(*member, "name");
    const Json* loginId = jsonMember(*member, "login_id");
    if (name && !name->is_null())
        answer.userLabel = jsonTextForm(*name);
    else if (loginId && !loginId->is_null())
        answer.userLabel = jsonTextForm(*loginId);
    else
        answer.userLabel = typedLoginId;
    return answer;
}

// The guarded part of the sign-in: request, answer, saved session, groups, log line.
QCoro::Task<> signIn(DesktopHomeState& state, SignInInput input) {
    // Submitted while the start still restores the stored session (the keyring may keep it
    // waiting): the request waits for the stored address and key, and the restore is over
    // before this sign-in sets anything.
    co_await state.sessionRestored();
    if (!state.mounted)
        co_return;
    Json body = Json::object();
    body["login_id"] = input.loginId.toStdString();
    body["password"] = input.password.toStdString();
    body["platform"] = clientPlatformName();
    body["device_label"] = kDeviceLabel;
    if (input.registerMode) {
        body["name"] = input.name.toStdString();
        body["email"] = input.email.toStdString();
    }
    const QByteArray requestBody = jsonBytes(body);
    const QString path =
        input.registerMode ? QStringLiteral("/auth/register") : QStringLiteral("/auth/login");
    const QList<std::pair<QString, QString>> noQuery;
    const std::chrono::milliseconds limit = state.dependencies().timings.auth;

    const HttpResponse response =
        co_await state.sendApi(QByteArrayLiteral("POST"), path, noQuery, requestBody, limit);
    if (!state.mounted)
        co_return;
    if (!response.ok())
        throw StateError(wrongCredentialsOr(input.registerMode, response));
    const SignInAnswer answer = readSignInAnswer(response, input.loginId);

    // Set without a screen update of their own: the group refresh below makes the next one,
    // which then shows the signed-in layout.
    state.memberId = answer.memberId;
    state.apiToken = answer.token;
    state.userLabel = answer.userLabel;
    state.loggedIn = true;

    co_await state.saveSession();
    if (!state.mounted)
        co_return;
    co_await state.refreshGroups();
    state.log(kSignedIn + answer.userLabel);
}

QCoro::Task<> sendPasswordReset(DesktopHomeState& state, QString loginId, QString email) {
    // Like a sign-in, a reset goes to the stored address with the stored key.
    co_await state.sessionRestored();
    if (!state.mounted)
        co_return;
    Json body = Json::object();
    body["login_id"] = loginId.toStdString();
    body["email"] = email.toStdString();
    body["platform"] = clientPlatformName();
    body["device_label"] = kDeviceLabel;
    const QByteArray requestBody = jsonBytes(body);
    const QList<std::pair<QString, QString>> noQuery;
    const std::chrono::milliseconds limit = state.dependencies().timings.auth;

    std::optional<HttpResponse> last;
    for (const char* path : kResetPaths) {
        // sendApi normalises the base URL and writes it back first; a refusal, a time-out or a
        // network failure ends the whole request here.
        const QString resetPath = QString::fromLatin1(path);
        HttpResponse response = co_await state.sendApi(QByteArrayLiteral("POST"), resetPath,
                                                       noQuery, requestBody, limit);
        if (!state.mounted)
            co_return;
        if (response.ok()) {
            state.showUserMessage(kResetRequested, true);
            co_return;
        }
        const bool tryNext = response.status == 404 || response.status == 405;
        last = std::move(response);
        if (!tryNext)
            break;
    }
    throw StateError(apiErrorMessage(*last));
}

} // namespace

QCoro::Task<> DesktopHomeState::login() {
    if (!mounted)
        co_return;
    SignInInput input;
    input.registerMode = registerMode;
    input.loginId = loginIdController->text().trimmed();
    input.password = passwordController->text();
    if (input.loginId.isEmpty() || input.password.isEmpty()) {
        showUserMessage(kMissingCredentials);
        co_return;
    }
    if (input.registerMode) {
        input.name = nameController->text().trimmed();
        input.email = emailController->text().trimmed();
        if (input.name.isEmpty() || input.email.isEmpty()) {
            showUserMessage(kMissingProfile);
            co_return;
        }
        if (input.password != passwordConfirmController->text()) {
            showUserMessage(kConfirmationMismatch);
            co_return;
        }
    }
    std::function<QCoro::Task<>()> operation = [this, input]() {
        return signIn(*this, input);
    };
    co_await runBusy(std::move(operation));
}

QString DesktopHomeState::authErrorMessage(const HttpResponse& response) const {
    return wrongCredentialsOr(registerMode, response);
}

void DesktopHomeState::toggleRegisterMode() {
    update([this] { registerMode = !registerMode; });
}

QCoro::Task<> DesktopHomeState::showForgotPasswordDialog() {
    if (!mounted || !m_deps.ui)
        co_return;
    const QString loginId = loginIdController->text().trimmed();
    const std::optional<std::pair<QString, QString>> result =
        co_await m_deps.ui->askPasswordReset(loginId);
    if (!mounted || !result)
        co_return;
    co_await requestPasswordReset(result->second, result->first);
}

QCoro::Task<> DesktopHomeState::requestPasswordReset(QString loginId, QString email) {
    loginId = loginId.trimmed();
    email = email.trimmed();
    if (loginId.isEmpty() || email.isEmpty()) {
        showUserMessage(kMissingResetInput);
        co_return;
    }
    std::function<QCoro::Task<>()> operation = [this, loginId, email]() {
        return sendPasswordReset(*this, loginId, email);
    };
    co_await runBusy(std::move(operation));
}

QCoro::Task<> DesktopHomeState::logout() {
    Preferences& prefs = m_preferences;
    co_await prefs.open();
    // Preferences::remove also clears "api_token" from the secure credential store.
    static const std::array<QString, 5> sessionKeys = {
        QStringLiteral("logged_in"), QStringLiteral("api_token"),  QStringLiteral("member_id"),
        QStringLiteral("group_id"),  QStringLiteral("user_label"),
    };
    for (const QString& key : sessionKeys)
        co_await prefs.remove(key);
    if (!mounted)
        co_return;
    update([this] {
        loggedIn = false;
        memberId.reset();
        groupId.reset();
        apiToken.reset();
        userLabel.reset();
        clearRemoteFiles();
        selectedSyncedPaths.clear();
    });
    releaseOffThread(m_listings.clear());
    log(kSignedOut);
}

} // namespace ostrel
