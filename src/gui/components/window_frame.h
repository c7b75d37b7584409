#pragma once

#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <optional>

class QAbstractButton;
class QAbstractScrollArea;
class QVBoxLayout;

namespace ostrel {

class AppLocale;
class LanguageSelector;
class Preferences;
class WindowFrame;

// A one-line label that cuts its text with an ellipsis when it is narrower than the text, and
// can shrink to nothing. text() is the whole text; displayedText() what is drawn.
class ElidedLabel : public QLabel {
    Q_OBJECT

public:
    explicit ElidedLabel(const QString& text = {}, QWidget* parent = nullptr);

    void setFullText(const QString& text);
    const QString& fullText() const { return m_fullText; }
    QString displayedText() const { return QLabel::text(); }

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void updateElision();

    QString m_fullText;
};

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
    ElidedLabel* titleLabel() const { return m_title; }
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
    ElidedLabel* m_title;
    LanguageSelector* m_languageSelector;
    QAbstractButton* m_minimize = nullptr;
    QAbstractButton* m_maximize = nullptr;
    QAbstractButton* m_close = nullptr;
    QPointer<QWidget> m_watchedWindow;
    std::optional<QPoint> m_pressPosition;
};

// Every page of the window is shown in this frame: a 1-pixel window border around a column of
// the title bar and the page, which takes all the remaining height.
class DesktopWindowFrame : public QWidget {
    Q_OBJECT

public:
    DesktopWindowFrame(WindowFrame* frame, AppLocale& appLocale, Preferences& preferences,
                       QWidget* parent = nullptr);

    DesktopTitleBar* titleBar() const { return m_titleBar; }
    QWidget* page() const { return m_page; }
    // Shows page below the title bar, taking ownership; the previous page is deleted.
    void setPage(QWidget* page);
    // Keeps a band of that height free below the page (for a transient message); 0 gives the
    // page the whole height again. The page is laid out anew at once.
    void setPageBottomInset(int inset);
    int pageBottomInset() const { return m_pageBottomInset; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    DesktopTitleBar* m_titleBar;
    QVBoxLayout* m_column;
    QPointer<QWidget> m_page;
    int m_pageBottomInset = 0;
};

// Lets a list be scrolled by dragging it with the mouse (and with a pen or a finger, which Qt
// delivers as mouse presses), besides the wheel and the trackpad. A drag that starts on a
// label's selectable text selects that text instead (and a double click there selects a word), so
// a line can be selected and copied; a drag that starts anywhere else scrolls.
class DesktopDragScrollBehavior {
public:
    static void apply(QAbstractScrollArea* area);
};

} // namespace ostrel
