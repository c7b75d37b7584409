/*
 * Decides which of four languages the interface uses and announces changes. A choice held in
 * AppLocale wins; without one, effectiveLocale() matches the system's preferred languages against
 * supportedLocales() on each call. Matching uses the bare language code, so territory and script
 * play no part. setAppLocale() applies a choice first and writes its code to the preferences
 * afterwards.
 */
#include "localization/app_locale.h"

#include "platform/preferences.h"

#include <QLoggingCategory>

#include <exception>

namespace ostrel {

namespace {
Q_LOGGING_CATEGORY(lcLocale, "ostrel.locale")
} // namespace

QString languageCode(const QLocale& locale) {
    return QLocale::languageToCode(locale.language());
}

const QList<QLocale>& supportedLocales() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. The first entry doubles as the fallback of resolveSupportedLocale(), so reordering
    // the list can change that fallback.
    static const QList<QLocale> locales{QLocale(QLocale::Korean), QLocale(QLocale::English),
                                        QLocale(QLocale::Japanese), QLocale(QLocale::Chinese)};
    return locales;
}

std::optional<QLocale> localeFromLanguageCode(const std::optional<QString>& code) {
    if (!code) {
        return std::nullopt;
    }
    const QString trimmed = code->trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    for (const QLocale& locale : supportedLocales()) {
        if (languageCode(locale) == trimmed) {
            return locale;
        }
    }
    return std::nullopt;
}

// The user's order outranks the list's: {"fr-FR", "ja-JP", "en-US"} passes over French and gives
// Japanese.
QLocale resolveSupportedLocale(const QStringList& preferredLanguages) {
    for (const QString& name : preferredLanguages) {
        const QString code = languageCode(QLocale(name));
        for (const QLocale& locale : supportedLocales()) {
            if (languageCode(locale) == code) {
                return locale;
            }
        }
    }
    return supportedLocales().first();
}

const QList<LanguageMenuEntry>& languageMenuEntries() {
    static const QList<LanguageMenuEntry> entries{
        {QStringLiteral("한국어"), QStringLiteral("ko")},
        {QStringLiteral("English"), QStringLiteral("en")},
        {QStringLiteral("日本語"), QStringLiteral("ja")},
        {QStringLiteral("中文"), QStringLiteral("zh")},
    };
    return entries;
}

AppLocale::AppLocale(QObject* parent) : AppLocale(QLocale::system().uiLanguages(), parent) {}

AppLocale::AppLocale(QStringList systemLanguages, QObject* parent)
    : QObject(parent), m_systemLanguages(std::move(systemLanguages)) {}

void AppLocale::setLocale(const std::optional<QLocale>& locale) {
    // No choice and a chosen locale count as different, so choosing the very language the system
    // resolves to still emits changed().
    if (m_locale == locale) {
        return;
    }
    m_locale = locale;
    emit changed();
}

QLocale AppLocale::effectiveLocale() const {
    return m_locale ? *m_locale : resolveSupportedLocale(m_systemLanguages);
}

QCoro::Task<> setAppLocale(AppLocale& appLocale, Preferences& preferences, QLocale locale) {
    // The interface follows the choice before it is stored, so a slow or broken store never
    // delays the switch.
    appLocale.setLocale(locale);
    // A std::exception from either step ends here as a log line, and the switch made above stands.
    try {
        co_await preferences.open();
        co_await preferences.setString(languageCodeKey.toString(), languageCode(locale));
    } catch (const std::exception& failure) {
        qCWarning(lcLocale) << "language choice not stored:" << failure.what();
    }
}

} // namespace ostrel
