#pragma once

#include <QPointer>
#include <QWidget>

#include <optional>

class QAbstractButton;

namespace ostrel {

class AppLocale;
class EllipsisLabel;
class LanguageSelector;
class Preferences;
class WindowFrame;

// The title bar of the custom window frame, one row from left to right: the drag area (on macOS
// after an empty margin of 76 for the system's window buttons) with the logo 18 x 18 and the
// title "오스트렐" cut with an ellipsis; the language menu, which keeps its 136; on Linux and
// Windows the minimise, maximise/restore and close buttons.
//
// Pressing the drag area moves the window; a double click there maximises or restores it where
// the title bar draws the window buttons. frame may be null (a page shown without the host's
// window): the title bar then acts on its own top-level widget.
class DesktopTitleBar : public QWidget {
    Q_OBJECT

public:
    DesktopTitleBar(WindowFrame* frame, AppLocale& appLocale, Preferences& preferences,
                    QWidget* parent = nullptr);

    QWidget* dragArea() const { return m_dragArea; }
    EllipsisLabel* titleLabel() const { return m_title; }
    LanguageSelector* languageSelector() const { return m_languageSelector; }
    // Null where the system draws the window buttons.
    QAbstractButton* minimizeButton() const { return m_minimize; }
    QAbstractButton* maximizeButton() const { return m_maximize; }
    QAbstractButton* closeButton() const { return m_close; }

    bool eventFilter(QObject* watched, QEvent* event) override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    bool systemButtonsInFrame() const;
    void startMove();
    void minimizeWindow();
    void toggleMaximized();
    void closeWindow();
    bool windowMaximized() const;
    // Texts of the window buttons and the maximise/restore look.
    void refresh();

    WindowFrame* m_frame;
    AppLocale& m_appLocale;
    QWidget* m_dragArea;
    EllipsisLabel* m_title;
    LanguageSelector* m_languageSelector;
    QAbstractButton* m_minimize = nullptr;
    QAbstractButton* m_maximize = nullptr;
    QAbstractButton* m_close = nullptr;
    QPointer<QWidget> m_watchedWindow;
    std::optional<QPoint> m_pressPosition;
};

} // namespace ostrel
