/*
 * Holds two panels in one box layout and switches its direction with the width. The constructor
 * and every resize pass the current width to arrange(), which changes the layout only when the
 * threshold is crossed.
 */
#include "pages/transfer_panels.h"

#include <QBoxLayout>
#include <QResizeEvent>

namespace ostrel {

TransferPanels::TransferPanels(QWidget* first, QWidget* second, QWidget* parent)
    : QWidget(parent), m_layout(new QBoxLayout(QBoxLayout::TopToBottom, this)), m_first(first),
      m_second(second) {
    setObjectName(QStringLiteral("transferPanels"));
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(16);
    m_first->setParent(this);
    m_second->setParent(this);
    m_layout->addWidget(m_first, 1);
    m_layout->addWidget(m_second, 1);
    arrange(width());
}

void TransferPanels::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    arrange(width());
}

void TransferPanels::arrange(int width) {
    const bool sideBySide = width >= kSideBySideWidth;
    // Going from 979 to 980 gets past this test; from 980 to 1200 returns here, so ordinary
    // resizing leaves the layout alone.
    if (sideBySide == m_sideBySide &&
        m_layout->direction() == (sideBySide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom)) {
        return;
    }
    m_sideBySide = sideBySide;
    m_layout->setDirection(sideBySide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    // Side by side the panels share the width equally and align at their tops.
    const QSizePolicy::Policy horizontal =
        sideBySide ? QSizePolicy::Ignored : QSizePolicy::Preferred;
    for (QWidget* panel : {m_first, m_second}) {
        // Ignored keeps differing width hints from upsetting the equal stretch: at 1000 wide, each
        // panel gets (1000 - 16) / 2 = 492.
        panel->setSizePolicy(horizontal, QSizePolicy::Maximum);
        m_layout->setAlignment(panel, sideBySide ? Qt::AlignTop : Qt::Alignment());
    }
}

} // namespace ostrel
