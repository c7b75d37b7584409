#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QLocale>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace ostrel {

class Preferences;

// Preference key that holds the language code of the last language the user chose.
inline constexpr QStringView languageCodeKey = u"language_code";

// The language code of a locale ("ko", "en", ...), in the canonical form QLocale gives it.
QString languageCode(const QLocale& locale);

// The locales of the interface, in order: Korean, English, Japanese, Chinese (language only).
const QList<QLocale>& supportedLocales();

// The supported locale whose language code is exactly the trimmed code (case matters), or none
// for no code, an empty or blank code, and any code that is not one of the four.
std::optional<QLocale> localeFromLanguageCode(const std::optional<QString>& code);

// Resolves the system's preferred languages (BCP 47 names, most wanted first) against the
// supported locales: the first language that one of them speaks, Korean when none does.
QLocale resolveSupportedLocale(const QStringList& preferredLanguages);

// One entry of the language menu: the language's own name and its code.
struct LanguageMenuEntry {
    QString label;
    QString code;
};

// The entries of the language menu, in menu order.
const QList<LanguageMenuEntry>& languageMenuEntries();

// The observable application locale. None means that the system's languages decide.
// changed() fires after every change of the chosen locale, never when it is set to its value.
class AppLocale : public QObject {
    Q_OBJECT

public:
    // Takes the system's preferred languages from QLocale::system().
    explicit AppLocale(QObject* parent = nullptr);
    // Uses the given preferred languages instead of the system's (for tests).
    explicit AppLocale(QStringList systemLanguages, QObject* parent = nullptr);

    std::optional<QLocale> locale() const { return m_locale; }
    void setLocale(const std::optional<QLocale>& locale);

    // The locale the interface is shown in: the chosen one, or the system's languages resolved
    // against the supported locales.
    QLocale effectiveLocale() const;

signals:
    void changed();

private:
    std::optional<QLocale> m_locale;
    QStringList m_systemLanguages;
};

// Switches the interface to locale at once, then stores its language code under
// "language_code". A store that cannot be opened or written leaves the language changed for this
// run only; that failure is not reported. Both references must outlive the returned task.
QCoro::Task<> setAppLocale(AppLocale& appLocale, Preferences& preferences, QLocale locale);

} // namespace ostrel
