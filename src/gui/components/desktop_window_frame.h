#pragma once

#include <QPointer>
#include <QWidget>

class QVBoxLayout;

namespace ostrel {

class AppLocale;
class DesktopTitleBar;
class Preferences;
class WindowFrame;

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

} // namespace ostrel
