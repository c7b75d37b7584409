#pragma once

#include <QWidget>

class QLabel;
class QScrollArea;

namespace ostrel {

class AppLocale;
class DesktopHomeState;
class PasswordAuthCard;

// The sign-in screen, shown while the member is signed out. One centred column at most 460
// wide, from top to bottom: the logo (92 x 92), the tagline in grey bold text, the sign-in card
// and the terms notice in small grey text. The column is centred in the window and scrolls
// vertically when the window is too low. Each time it is shown, the keyboard focus goes to the
// first field of the form. The page only reads the state and starts its
// operations; the state and the locale must outlive it.
class LoginPage : public QWidget {
    Q_OBJECT
public:
    LoginPage(DesktopHomeState& state, AppLocale& appLocale, QWidget* parent = nullptr);

    void render();

    QScrollArea* scrollArea() const { return m_scrollArea; }
    QWidget* column() const { return m_column; }
    QLabel* logo() const { return m_logo; }
    QLabel* tagline() const { return m_tagline; }
    PasswordAuthCard* card() const { return m_card; }
    QLabel* termsNotice() const { return m_termsNotice; }

    static constexpr int maxColumnWidth = 460;
    static constexpr int logoSize = 92;

protected:
    void showEvent(QShowEvent* event) override;

private:
    DesktopHomeState& m_state;
    AppLocale& m_appLocale;
    QScrollArea* m_scrollArea;
    QWidget* m_column;
    QLabel* m_logo;
    QLabel* m_tagline;
    PasswordAuthCard* m_card;
    QLabel* m_termsNotice;
};

} // namespace ostrel
