/*
 * Stacks the storage gauge, a scrolling list of navigation buttons with the group tree inside it,
 * and the account footer. Data comes in through render(), which hands each part its texts and
 * values and can be called again for a new state. Presses go out as signals: the buttons send
 * their index in navItems(), and the signals of tree and footer are passed on unchanged. The rail
 * moves the selection only with the next render().
 */
#include "components/desktop_rail.h"

#include "components/account_footer.h"
#include "components/account_storage_gauge.h"
#include "components/group_tree.h"
#include "components/nav_button.h"
#include "components/screen_style.h"
#include "home_state.h"
#include "localization/app_strings.h"

#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace ostrel {

DesktopRail::DesktopRail(QWidget* parent)
    : QWidget(parent), m_gauge(new AccountStorageGauge(this)), m_scroll(new QScrollArea(this)),
      m_tree(new GroupTree) {
    setObjectName(QStringLiteral("desktopRail"));
    setFixedWidth(kWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_gauge);

    m_scroll->setObjectName(QStringLiteral("railScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("railScrollContent"));
    content->setAutoFillBackground(false);
    auto* navigation = new QVBoxLayout(content);
    navigation->setContentsMargins(10, 8, 10, 8);
    navigation->setSpacing(4);
    for (qsizetype index = 0; index < navItems().size(); ++index) {
        auto* button = new NavButton(navItems().at(index), false, content);
        const int section = int(index);
        connect(button, &QAbstractButton::clicked, this,
                [this, section] { emit sectionSelected(section); });
        navigation->addWidget(button);
        m_buttons.append(button);
        // The column reads button 0, tree, button 1 and so on. The tree is not counted in
        // m_buttons, so the indices there still match navItems().
        if (index == 0) {
            // The tree was created without a parent; this call makes it a child of content, which
            // then owns it.
            navigation->addWidget(m_tree);
        }
    }
    // Takes up the spare height, so that a short list stays at the top.
    navigation->addStretch(1);
    m_scroll->setWidget(content);
    // Created after the scrolled entries, so that Tab reaches it after them, as it is drawn.
    m_footer = new AccountFooter(this);
    column->addWidget(m_scroll, 1);
    column->addWidget(m_footer);

    connect(m_tree, &GroupTree::reloadRequested, this, &DesktopRail::reloadGroupsRequested);
    connect(m_tree, &GroupTree::groupSelected, this, &DesktopRail::groupSelected);
    connect(m_footer, &AccountFooter::signOutRequested, this, &DesktopRail::signOutRequested);
    connect(m_footer, &AccountFooter::supportMailRequested, this,
            &DesktopRail::supportMailRequested);
    connect(m_footer, &AccountFooter::companySiteRequested, this,
            &DesktopRail::companySiteRequested);
}

void DesktopRail::render(const DesktopHomeState& state, const AppStrings& strings) {
    m_gauge->retranslate(strings);
    m_gauge->setUsage(state.accountUsedBytes, state.accountQuotaBytes, state.accountFileCount);
    for (qsizetype index = 0; index < m_buttons.size(); ++index) {
        NavButton* button = m_buttons.at(index);
        button->setLabel(navLabel(button->item().key, strings));
        // Both sides count positions in navItems(), so a selectedSection outside that range
        // selects nothing.
        button->setSelected(index == state.selectedSection);
    }
    m_tree->retranslate(strings);
    // The reload action exists only while signed in and no guarded operation runs.
    m_tree->setGroups(state.groups, state.groupId, state.loadingGroups,
                      state.loggedIn && !state.busy);
    m_footer->retranslate(strings);
    // Without a user label the footer gets the catalogue's login text instead.
    m_footer->setAccount(state.userLabel.value_or(strings.loginAccount()), state.memberId,
                         state.appVersionLabel);
}

void DesktopRail::paintEvent(QPaintEvent*) {
    const ScreenColors colors = ScreenColors::of(this);
    QPainter painter(this);
    painter.fillRect(rect(), colors.surface);
    painter.setPen(QPen(colors.border, 1));
    // QRect::bottom() is top + height - 1: a gauge at 0 with height 100 gives 99, and 99.5 is the
    // centre of its last pixel row. The footer's line lies at its top - 0.5, in the row just above
    // it. Children are painted over the rail, so both lines show only where the children leave
    // these rows unpainted.
    const int gaugeBottom = m_gauge->geometry().bottom();
    painter.drawLine(QPointF(12, gaugeBottom + 0.5), QPointF(width() - 12, gaugeBottom + 0.5));
    const int footerTop = m_footer->geometry().top();
    painter.drawLine(QPointF(12, footerTop - 0.5), QPointF(width() - 12, footerTop - 0.5));
}

} // namespace ostrel
