/*
 * Runs the life of the home screen's state: restoring and saving the session, publishing changes
 * and progress, sending requests, and shutting down. create() starts load(), which reads the
 * stored values and sets the fields in one update; operations that need them wait in
 * sessionRestored(). Waits go through m_lifetime, so dispose() can end the operations suspended
 * there. The mounted flag, cleared first in dispose(), holds back signals that depend on the
 * screen.
 */
#include "home_state.h"

#include "app_config.h"
#include "cancellation.h"
#include "errors.h"
#include "request_helpers.h"
#include "secure_store_lines.h"
#include "sync/auto_sync.h"
#include "sync/folder_watch.h"

#include <QCoro/QCoroSignal>
#include <QLoggingCategory>
#include <QScopeGuard>
#include <QTimer>

namespace ostrel {

Q_LOGGING_CATEGORY(lcState, "ostrel.state")

namespace {
const QString kInitialStatus = QStringLiteral("그룹을 선택하면 로컬 폴더 파일을 표시합니다.");
const QString kDefaultApiKey = QString::fromUtf8(config::defaultApiKey);

// Text that is not wholly a decimal number within 64 bits, such as "12a", counts as no id.
std::optional<qint64> parseDecimal(const std::optional<QString>& text) {
    if (!text)
        return std::nullopt;
    bool ok = false;
    const qint64 value = text->toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}
} // namespace

// m_preferences reads from m_deps, as the parameter has been moved from by then. This relies on
// m_deps being declared before m_preferences, because members are initialized in declaration
// order.
DesktopHomeState::DesktopHomeState(Dependencies dependencies, QObject* parent)
    : QObject(parent), m_deps(std::move(dependencies)),
      m_preferences(m_deps.platform.preferences, m_deps.platform.credentials) {
    apiBaseUrlController =
        std::make_unique<EditableText>(QString::fromUtf8(config::defaultApiBaseUrl));
    apiKeyController = std::make_unique<EditableText>(kDefaultApiKey);
    loginIdController = std::make_unique<EditableText>();
    passwordController = std::make_unique<EditableText>();
    passwordConfirmController = std::make_unique<EditableText>();
    nameController = std::make_unique<EditableText>();
    emailController = std::make_unique<EditableText>();
    statusMessage = kInitialStatus;

    Preferences::SecureStoreObserver observer;
    observer.noticeAfter = m_deps.timings.keyringNotice;
    observer.waiting = [this](bool waiting) {
        if (mounted)
            update([&] { waitingForKeyring = waiting; });
        else
            waitingForKeyring = waiting;
    };
    observer.reported = [this](Preferences::SecureStoreEvent event) {
        log(secureStoreActivityLine(event));
    };
    m_preferences.setSecureStoreObserver(std::move(observer));
}

DesktopHomeState::~DesktopHomeState() {
    // Whatever still waits ends now, while every member it may touch on its way out (progress,
    // the cancellable run, the preferences) still exists.
    dispose();
    // dispose() leaves the waits that may outlast the screen (Until::Destroyed); this ends those
    // too.
    m_lifetime.destroy();
}

// Emits even after dispose(); callers that may run that late check mounted or use
// updateIfMounted().
void DesktopHomeState::update(const std::function<void()>& change) {
    change();
    emit changed();
}

void DesktopHomeState::updateIfMounted(const std::function<void()>& change) {
    change();
    if (mounted)
        emit changed();
}

void DesktopHomeState::create() {
    startDetached(loadPackageInfo());
    startDetached(load());
}

QCoro::Task<> DesktopHomeState::load() {
    // Set before the first wait: a QCoro task runs at once up to there, so a sign-in started right
    // after create() already sees the restore under way.
    m_restoringSession = true;
    // Runs on each way out, the early return and exceptions included, so waiters are not left
    // hanging. The flag is cleared before the signal, so those it wakes find the restore finished.
    const auto restored = qScopeGuard([this] {
        m_restoringSession = false;
        emit sessionRestoreFinished();
    });
    Preferences& prefs = m_preferences;
    try {
        co_await wait(prefs.open());
    } catch (const std::exception& failure) {
        // The client runs on its initial values for this run.
        qCWarning(lcState) << "preferences store unavailable:" << failure.what();
        co_return;
    }

    const QString baseUrl = apiBaseUrlFromPrefs(prefs);
    const std::optional<QString> apiKey = co_await wait(prefs.getString(QStringLiteral("api_key")));
    const std::optional<QString> storedMember =
        co_await wait(prefs.getString(QStringLiteral("member_id")));
    const std::optional<QString> storedGroup =
        co_await wait(prefs.getString(QStringLiteral("group_id")));
    const std::optional<QString> token =
        co_await wait(prefs.getString(QStringLiteral("api_token")));
    const std::optional<QString> label =
        co_await wait(prefs.getString(QStringLiteral("user_label")));

    // The stored values are all read before the first field is set, so a read that fails or is
    // ended midway leaves the fields untouched.
    update([&] {
        apiBaseUrlController->setText(baseUrl);
        apiKeyController->setText(apiKey.value_or(kDefaultApiKey));
        memberId = parseDecimal(storedMember);
        groupId = parseDecimal(storedGroup);
        apiToken = token;
        userLabel = label;
        // A stored token and ids alone do not count as signed in; the "logged_in" value that
        // saveSession() writes is not read here.
        loggedIn = false;
    });
    // Needs the groupId set just above.
    co_await loadSelectedGroupShareSettings(&prefs);
    loadDesktopSettings();
}

namespace {
// Wraps the wait for the signal in a task, the form wait() takes, so that dispose() can end it.
QCoro::Task<> restoreFinished(DesktopHomeState* state) {
    co_await qCoro(state, &DesktopHomeState::sessionRestoreFinished);
}
} // namespace

QCoro::Task<> DesktopHomeState::sessionRestored() {
    if (m_restoringSession)
        co_await wait(restoreFinished(this));
}

QCoro::Task<> DesktopHomeState::saveSession() {
    // Taken before the first wait, so the address stored and the one put back into the field at
    // the end are the same, even if the member types meanwhile.
    const QString baseUrl = normalizeRemoteApiBaseUrl(apiBaseUrlController->text());
    Preferences& prefs = m_preferences;
    co_await wait(prefs.open());
    co_await wait(prefs.setString(QStringLiteral("api_base_url"), baseUrl));
    co_await wait(prefs.setString(QStringLiteral("api_key"), apiKeyController->text().trimmed()));
    co_await wait(prefs.setBool(QStringLiteral("logged_in"), loggedIn));
    // An unset value is skipped, not removed: the store keeps what it has under that key. The same
    // holds for the three below.
    if (memberId)
        co_await wait(prefs.setString(QStringLiteral("member_id"), QString::number(*memberId)));
    if (groupId)
        co_await wait(prefs.setString(QStringLiteral("group_id"), QString::number(*groupId)));
    if (apiToken)
        co_await wait(prefs.setString(QStringLiteral("api_token"), *apiToken));
    if (userLabel)
        co_await wait(prefs.setString(QStringLiteral("user_label"), *userLabel));
    co_await saveSelectedGroupShareSettings(&prefs);
    if (apiBaseUrlController)
        apiBaseUrlController->setText(baseUrl);
}

QCoro::Task<> DesktopHomeState::loadPackageInfo() {
    QString label;
    try {
        // A missing reader is thrown as a failure so that it takes the same fallback label as a
        // failed read.
        if (!m_deps.platform.version)
            throw StateError(QStringLiteral("no version reader"));
        const AppVersion version = co_await wait(m_deps.platform.version->read());
        label = QStringLiteral("v") + version.version + QStringLiteral("+") + version.buildNumber;
    } catch (const std::exception&) {
        label = QStringLiteral("v1.0.0");
    }
    update([&] { appVersionLabel = label; });
}

void DesktopHomeState::dispose() {
    // Makes a second call harmless, as the destructor calls this again after an earlier dispose.
    if (!mounted)
        return;
    // Cleared before anything is torn down, so that callbacks set off by the steps below no longer
    // emit to the screen.
    mounted = false;
    apiBaseUrlController.reset();
    apiKeyController.reset();
    loginIdController.reset();
    passwordController.reset();
    passwordConfirmController.reset();
    nameController.reset();
    emailController.reset();
    retireAutoSync();
    autoSyncPauseTimer.reset();
    folderWatchSubscription.reset();
    if (scanDebounceTimer)
        scanDebounceTimer->stop();
    if (periodicSyncTimer)
        periodicSyncTimer->stop();
    scanDebounceTimer.reset();
    periodicSyncTimer.reset();
    // Last, so that operations ended here find the timers, the watch and the automatic sync
    // already gone.
    m_lifetime.dispose();
}

void DesktopHomeState::setProgress(const SyncProgress& value, bool force) {
    const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
    // Has to be compared before progress is overwritten below.
    const bool phaseChanged = value.phase != progress.phase;
    if (value.transferring()) {
        const qint64 steadyMs = m_deps.steadyMs();
        // A new phase starts a fresh measurement, so the upload rate does not flow into the
        // download's. The meter takes each transferring value, also those whose signal is held
        // back below.
        if (phaseChanged)
            m_transferMeter.restart(steadyMs);
        m_transferMeter.record(steadyMs, value.bytesMoved);
    }
    progress = value;
    if (!mounted)
        return;
    // With reports 0, 50 and 210 ms after an emitted one's clock reading, the one at 50 is stored
    // without a signal and the one at 210 is emitted. A phase change or force goes out at once, so
    // starts and ends are not lost.
    if (force || phaseChanged || nowMs - m_lastProgressMs >= 200) {
        m_lastProgressMs = nowMs;
        emit progressChanged();
    }
}

TransferEstimate DesktopHomeState::transferEstimate() const {
    if (!progress.transferring())
        return {};
    // What remains comes from bytesDone, which counts skipped and failed files, while the rate
    // comes from bytesMoved: 100 in total with 60 done leaves 40.
    return m_transferMeter.estimate(m_deps.steadyMs(), progress.bytesTotal - progress.bytesDone);
}

QCoro::Task<HttpResponse> DesktopHomeState::send(HttpRequest request, Until until) {
    // Throws before anything is sent when the state's life has already passed `until`.
    m_lifetime.checkServing(until);
    // The progress callbacks write into the waiting operation: once it no longer waits (the
    // state ended the wait first), a late report of the transfer goes nowhere.
    const auto serving = std::make_shared<bool>(true);
    // Runs however the coroutine is left, by result, failure or an ended wait. The flag is shared
    // because the transport may hold the callbacks longer than this frame exists.
    const auto stopServing = qScopeGuard([&serving] { *serving = false; });
    for (std::function<void(qint64, qint64)>* report :
         {&request.uploadProgress, &request.downloadProgress}) {
        // An unset callback stays unset, so the transport does not get a wrapper around nothing.
        if (*report) {
            *report = [serving, inner = std::move(*report)](qint64 done, qint64 total) {
                if (*serving)
                    inner(done, total);
            };
        }
    }
    // Takes in the caller's cancellation, if any, and lets the state's destruction abort the
    // request too. It must be set before the request is moved into the transport.
    request.cancellation = m_lifetime.requestCancellation(request.cancellation);
    QCoro::Task<HttpResponse> sending = m_deps.platform.http->send(std::move(request));
    co_return co_await m_lifetime.wait(std::move(sending), until, WaitKind::Request);
}

namespace {
// Takes the task by value, so the wrapper's frame owns it until it ends. Failures stop here, as
// nobody awaits the wrapper.
QCoro::Task<> runDetached(QCoro::Task<> task) {
    try {
        co_await std::move(task);
    } catch (const OperationEnded&) {
        // The state ended it: nothing to report.
    } catch (const std::exception& failure) {
        qCWarning(lcState) << "background operation failed:" << failure.what();
    }
}
} // namespace

void startDetached(QCoro::Task<> task) {
    // A QCoro task starts eagerly and keeps its frame alive until it completes.
    auto wrapper = runDetached(std::move(task));
    Q_UNUSED(wrapper);
}

} // namespace ostrel
