#pragma once

#include <QFrame>

class QComboBox;

namespace ostrel {

class AppLocale;
class Preferences;

// The language menu of the title bar: a drop-down with the four languages in a framed box of
// fixed size 136 x 32. It shows the language of the chosen locale, or of the locale in effect
// when none is chosen, and "한국어" for any language that is not one of the four. Choosing an
// entry switches the application locale at once and stores the choice in the background.
// appLocale and preferences must outlive the selector and any choice it started.
class LanguageSelector : public QFrame {
    Q_OBJECT

public:
    LanguageSelector(AppLocale& appLocale, Preferences& preferences, QWidget* parent = nullptr);

    QComboBox* comboBox() const { return m_comboBox; }

private:
    // Selects the current language and sets the texts of the current catalogue.
    void refresh();
    void choose(int index);

    AppLocale& m_appLocale;
    Preferences& m_preferences;
    QComboBox* m_comboBox;
};

} // namespace ostrel
