/*
 * Lays the brand mark and one button for each entry of navItems() in a row that scrolls sideways
 * when the window is too narrow. A press is reported as the button's index in navItems() through
 * sectionSelected(); the bar moves the selection only when its owner calls setSelectedSection().
 * The labels are set by retranslate().
 */
#include "components/desktop_nav_bar.h"

#include "components/brand_mark.h"
#include "components/nav_button.h"
#include "components/screen_style.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>

namespace ostrel {

namespace {
constexpr int kNavBarHeight = 56;
} // namespace

DesktopNavBar::DesktopNavBar(QWidget* parent) : QWidget(parent), m_brand(new BrandMark) {
    setObjectName(QStringLiteral("desktopNavBar"));
    setFixedHeight(kNavBarHeight);
    auto* outer = new QHBoxLayout(this);
    // The bottom margin of 1 keeps the scroll area off the last pixel row, where paintEvent()
    // draws the border.
    outer->setContentsMargins(0, 0, 0, 1);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll);

    auto* row = new QWidget;
    row->setAutoFillBackground(false);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(16, 8, 16, 8);
    layout->setSpacing(6);
    layout->addWidget(m_brand);
    layout->addSpacing(10);
    for (qsizetype index = 0; index < navItems().size(); ++index) {
        auto* button = new NavButton(navItems().at(index), true, row);
        const int section = int(index);
        connect(button, &QAbstractButton::clicked, this,
                [this, section] { emit sectionSelected(section); });
        layout->addWidget(button);
        m_buttons.append(button);
    }
    layout->addStretch(1);
    scroll->setWidget(row);
}

void DesktopNavBar::setSelectedSection(int index) {
    // An index outside the list, such as -1, leaves no button selected.
    for (qsizetype i = 0; i < m_buttons.size(); ++i) {
        m_buttons.at(i)->setSelected(i == index);
    }
}

void DesktopNavBar::retranslate(const AppStrings& strings) {
    for (NavButton* button : std::as_const(m_buttons)) {
        button->setLabel(navLabel(button->item().key, strings));
    }
}

void DesktopNavBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(QPen(ScreenColors::of(this).border, 1));
    // Half a pixel up is the centre of the last row: at height 56 the line runs at 55.5 and fills
    // one row.
    painter.drawLine(QPointF(0, height() - 0.5), QPointF(width(), height() - 0.5));
}

} // namespace ostrel
