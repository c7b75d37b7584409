/*
 * Stacks the title bar and one replaceable page in a column, and paints the background and border
 * behind them. The column's margins serve both setters' layout: one pixel per side keeps the
 * painted border uncovered, and the bottom margin grows to hold the inset.
 */
#include "components/desktop_window_frame.h"

#include "components/desktop_title_bar.h"

#include <QPainter>
#include <QVBoxLayout>

namespace ostrel {

DesktopWindowFrame::DesktopWindowFrame(WindowFrame* frame, AppLocale& appLocale,
                                       Preferences& preferences, QWidget* parent)
    : QWidget(parent), m_titleBar(new DesktopTitleBar(frame, appLocale, preferences, this)),
      m_column(new QVBoxLayout(this)) {
    setObjectName(QStringLiteral("windowFrame"));
    // The border is painted inside the outermost pixel.
    m_column->setContentsMargins(1, 1, 1, 1);
    m_column->setSpacing(0);
    m_column->addWidget(m_titleBar);
}

void DesktopWindowFrame::setPage(QWidget* page) {
    if (m_page == page) {
        return;
    }
    // The guarded pointer reads as null if the page was already destroyed elsewhere, so it is not
    // deleted twice.
    if (m_page) {
        m_column->removeWidget(m_page);
        delete m_page.data();
    }
    m_page = page;
    if (page) {
        // A page built inside the frame keeps its parent; moving it would style it all again.
        if (page->parentWidget() != this)
            page->setParent(this);
        m_column->addWidget(page, 1);
        page->show();
    }
}

void DesktopWindowFrame::setPageBottomInset(int inset) {
    inset = qMax(0, inset);
    if (inset == m_pageBottomInset) {
        return;
    }
    m_pageBottomInset = inset;
    // The border's pixel is added to the inset: 40 gives a bottom margin of 41.
    m_column->setContentsMargins(1, 1, 1, 1 + inset);
    m_column->activate();
}

void DesktopWindowFrame::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    painter.setPen(QPen(palette().color(QPalette::Mid).darker(115), 1));
    painter.setBrush(Qt::NoBrush);
    // The half-pixel shift centres the pen on the outermost pixels.
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

} // namespace ostrel
