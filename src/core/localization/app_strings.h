#pragma once

#include <QLocale>
#include <QString>
#include <QStringView>

namespace ostrel {

class AppLocale;

// The catalogue of interface texts for one locale. Only the locale's language code is read:
// "ko", "ja" and "zh" give Korean, Japanese and (simplified) Chinese texts, every other language
// English. A catalogue never changes; screens take a new one when the application locale
// changes.
class AppStrings {
public:
    explicit AppStrings(const QLocale& locale);

    // The catalogue for the locale the interface is shown in.
    static AppStrings of(const AppLocale& appLocale);

    const QLocale& locale() const { return m_locale; }

    // Navigation, group tree and account.
    QString navTransfer() const;
    QString navLogs() const;
    QString myGroups() const;
    QString loadGroups() const;
    QString loadingGroups() const;
    QString noGroups() const;
    QString myStorage() const;
    QString loginAccount() const;
    QString logout() const;
    QString emailSupport() const;
    QString companyName() const;
    QString language() const;

    // Sign-in screen and password-reset dialog.
    QString loginTagline() const;
    QString termsNotice() const;
    QString loginTitle() const;
    QString signUpTitle() const;
    QString name() const;
    QString email() const;
    QString loginId() const;
    QString password() const;
    QString passwordConfirm() const;
    QString showPassword() const;
    QString hidePassword() const;
    QString login() const;
    QString signUp() const;
    QString alreadyAccount() const;
    QString forgotPassword() const;
    QString forgotPasswordTitle() const;
    QString forgotPasswordMessage() const;
    QString forgotPasswordSubmit() const;
    QString cancel() const;
    QString waitingForKeyring() const;

    // Shared-folder page.
    QString localFolder() const;
    QString folderPrepared() const;
    QString changeFolder() const;
    QString localStorage() const;
    QString groupStorage() const;
    QString syncNow() const;
    QString syncing() const;
    QString downloadFromServer() const;
    QString cleanServer() const;
    QString clearSelection() const;
    QString noLocalFiles() const;
    QString addFiles() const;
    QString dragFiles() const;
    QString dropToAdd() const;
    QString process() const;
    QString dropWorkflow() const;

    // Automatic sync: the folder's switch and the settings of the mode.
    QString autoSync() const;
    QString showNotifications() const;
    QString startAtLogin() const;

    // The tray icon: its menu, and its tooltip in each state.
    QString trayOpen() const;
    QString trayPause() const;
    QString trayResume() const;
    QString trayQuit() const;
    QString trayIdle() const;
    QString trayError() const;
    QString trayPaused() const;
    QString closedToTray() const;

    // Notifications of automatic sync.
    QString filesArrived(qint64 count) const;
    QString localEditsKept(qint64 count) const;
    QString autoSyncStopped() const;

    // Accessibility and keyboard use.
    QString requiredField() const;
    QString chooseFilesToAdd() const;

    // Composed entries: counts in plain decimal digits, the text inserted unchanged.
    QString fileCount(qint64 count) const;
    QString selectedDelete(qint64 count) const;
    QString syncedByMe(const QString& text) const;

    // Second confirmation of a large server clean-up: `count` of `total` files of the server
    // folder of the group `group`, missing from the local folder `folder`.
    QString massDeletionTitle(qint64 count) const;
    QString massDeletionText(qint64 count, qint64 total, const QString& group,
                             const QString& folder) const;
    QString keepFiles() const;
    QString deleteFiles(qint64 count) const;

    // The progress line of a sync or download: its cancel command, the transfer rate and the
    // time left (the values are inserted as given, "—" while unknown), and durations.
    QString cancelTransfer() const;
    QString transferRate(const QString& rate) const;
    QString timeLeft(const QString& duration) const;
    QString perSecond(const QString& bytes) const;
    QString seconds(qint64 seconds) const;
    QString minutesSeconds(qint64 minutes, qint64 seconds) const;
    QString minutes(qint64 minutes) const;
    QString hoursMinutes(qint64 hours, qint64 minutes) const;

private:
    // The text of one entry in the catalogue's language.
    QString t(QStringView en, QStringView ja, QStringView ko, QStringView zh) const;

    QLocale m_locale;
    QString m_languageCode;
};

// Tells which locales the catalogue supports and builds the catalogue for a locale.
class AppStringsDelegate {
public:
    // True when the locale's language is Korean, English, Japanese or Chinese.
    bool isSupported(const QLocale& locale) const;
    // The catalogue for the locale's bare language code when supported, else for English.
    AppStrings load(const QLocale& locale) const;
    // Catalogues are built again only when the locale changes.
    bool shouldReload(const AppStringsDelegate& /*old*/) const { return false; }
};

} // namespace ostrel
