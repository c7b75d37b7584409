/*
 * Provides the navigation for two layouts, a top bar and a side rail, both filled from one ordered
 * list of entries. An entry's position in that list is its section number: a press sends it out
 * through sectionSelected, and the owner passes the selected section back in. Neither container
 * marks a button on a press by itself. Labels are passed in as well, so a button shows its key
 * until the first retranslate or render. The rail also hands on the signals of its group tree and
 * account footer.
 */
#include "components/navigation.h"
#include "components/icons.h"

#include "components/accessibility.h"
#include "components/navigation_account.h"
#include "components/navigation_tree.h"
#include "components/screen_style.h"
#include "home_state.h"
#include "localization/app_strings.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace ostrel {

namespace {
constexpr int kNavHeight = 40;
constexpr int kNavIcon = 20;
constexpr int kNavPaddingStart = 12;
constexpr int kNavGap = 10;
constexpr int kNavPaddingEnd = 14;
constexpr int kNavBarHeight = 56;
} // namespace

const QList<NavItem>& navItems() {
    // Both the bar and the rail loop over this list, so a new entry gets a button in each;
    // navLabel needs a case for it too, or the button shows the bare key.
    static const QList<NavItem> items{
        {QStringLiteral("transfer"), IconName::SharedFolder},
        {QStringLiteral("logs"), IconName::ReceiptList},
    };
    return items;
}

QString navLabel(const QString& key, const AppStrings& strings) {
    if (key == u"transfer") {
        return strings.navTransfer();
    }
    if (key == u"logs") {
        return strings.navLogs();
    }
    return key;
}

NavButton::NavButton(const NavItem& item, bool compact, QWidget* parent)
    : QAbstractButton(parent), m_item(item), m_compact(compact) {
    setObjectName(QStringLiteral("navButton_") + item.key);
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(compact ? QSizePolicy::Fixed : QSizePolicy::Preferred, QSizePolicy::Fixed);
    setTextStyle(this, 14, QFont::Bold);
    setText(item.key);
}

void NavButton::setSelected(bool selected) {
    // An unchanged value sends no accessibility event and no repaint, so the owner can pass the
    // selection again on each render.
    if (selected != m_selected) {
        m_selected = selected;
        QAccessible::State changed;
        changed.selected = true;
        QAccessibleStateChangeEvent event(this, changed);
        QAccessible::updateAccessibility(&event);
        update();
    }
}

void NavButton::setLabel(const QString& label) {
    setText(label);
    setAccessibleName(label);
    // The size hint is measured from the text, so the layout has to ask for it again.
    updateGeometry();
}

QSize NavButton::sizeHint() const {
    // A label 50 wide gives 12 + 20 + 10 + 50 + 14 = 106.
    return {kNavPaddingStart + kNavIcon + kNavGap + fontMetrics().horizontalAdvance(text()) +
                kNavPaddingEnd,
            kNavHeight};
}

QSize NavButton::minimumSizeHint() const {
    return m_compact ? sizeHint() : QSize(kNavPaddingStart + kNavIcon + kNavGap + 24, kNavHeight);
}

void NavButton::paintEvent(QPaintEvent*) {
    const ScreenColors colors = ScreenColors::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A pen is centred on its path, so the half-pixel inset keeps the 1-wide outline on whole
    // pixels and inside the widget: a 106 x 40 button gets a 105 x 39 box.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (m_selected) {
        painter.setPen(QPen(colors.border, 1));
        painter.setBrush(colors.surface);
        painter.drawRoundedRect(box, 10, 10);
    } else if (underMouse() || isDown()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(colors.tint);
        painter.drawRoundedRect(box, 10, 10);
    }
    // Drawn over the background and 1 further in, so the 2-wide focus ring stays within the widget
    // and shows on a selected button too.
    if (hasFocus()) {
        painter.setPen(QPen(colors.accent, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), 9, 9);
    }
    const qreal middle = height() / 2.0;
    // At a height of 40 the middle is 20, so the icon spans 10 to 30.
    paintIcon(painter, QRectF(kNavPaddingStart, middle - kNavIcon / 2.0, kNavIcon, kNavIcon),
              m_item.icon, m_selected ? colors.accent : colors.muted);
    const int textLeft = kNavPaddingStart + kNavIcon + kNavGap;
    // Text starts at 42 and keeps 8 free at the end; a button at its minimum of 66 leaves 16, and
    // a longer label is elided to that.
    const QRect textRect(textLeft, 0, qMax(0, width() - textLeft - 8), height());
    painter.setFont(font());
    painter.setPen(m_selected ? colors.text : colors.muted);
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     fontMetrics().elidedText(text(), Qt::ElideRight, textRect.width()));
}

BrandMark::BrandMark(QWidget* parent) : QWidget(parent) {
    setFixedSize(30, 30);
    setObjectName(QStringLiteral("brandMark"));
    setAccessibleName(QStringLiteral("오스트렐"));
    setAccessibleRole(this, QAccessible::Graphic);
}

void BrandMark::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPixmap logo(QStringLiteral(":/images/logo.png"));
    // The whole image is scaled to the widget's 30 x 30 whatever its own size or proportions,
    // hence the smooth transform above.
    painter.drawPixmap(rect(), logo);
}

DesktopNavBar::DesktopNavBar(QWidget* parent) : QWidget(parent), m_brand(new BrandMark) {
    setObjectName(QStringLiteral("desktopNavBar"));
    setFixedHeight(kNavBarHeight);
    auto* outer = new QHBoxLayout(this);
    // The bottom margin of 1 keeps the scroll area off the line that paintEvent draws there.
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
    // The mark was created without a parent; adding it to this layout makes the row its parent.
    layout->addWidget(m_brand);
    layout->addSpacing(10);
    for (qsizetype index = 0; index < navItems().size(); ++index) {
        auto* button = new NavButton(navItems().at(index), true, row);
        const int section = int(index);
        // The lambda holds its own copy of the section number, since the loop's variables are gone
        // when a press arrives.
        connect(button, &QAbstractButton::clicked, this,
                [this, section] { emit sectionSelected(section); });
        layout->addWidget(button);
        m_buttons.append(button);
    }
    layout->addStretch(1);
    // The scroll area takes ownership of the row, which had no parent until now.
    scroll->setWidget(row);
}

// Sets each button, so the previous one is cleared in the same pass; an index outside the list,
// such as -1, leaves none selected.
void DesktopNavBar::setSelectedSection(int index) {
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
    // At a height of 56 the line runs at 55.5, the middle of the last pixel row.
    painter.drawLine(QPointF(0, height() - 0.5), QPointF(width(), height() - 0.5));
}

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
        // The tree goes directly below the first entry, so the order of navItems decides which
        // button it belongs to on screen.
        if (index == 0) {
            navigation->addWidget(m_tree);
        }
    }
    navigation->addStretch(1);
    m_scroll->setWidget(content);
    // Created after the scrolled entries, so that Tab reaches it after them, as it is drawn.
    m_footer = new AccountFooter(this);
    // Only the scroll area stretches: the gauge stays at the top, the footer at the bottom, and
    // long group lists scroll between them.
    column->addWidget(m_scroll, 1);
    column->addWidget(m_footer);

    // Signals are joined to signals, so the rail passes these requests on without acting on them.
    connect(m_tree, &GroupTree::reloadRequested, this, &DesktopRail::reloadGroupsRequested);
    connect(m_tree, &GroupTree::groupSelected, this, &DesktopRail::groupSelected);
    connect(m_footer, &AccountFooter::signOutRequested, this, &DesktopRail::signOutRequested);
    connect(m_footer, &AccountFooter::supportMailRequested, this,
            &DesktopRail::supportMailRequested);
    connect(m_footer, &AccountFooter::companySiteRequested, this,
            &DesktopRail::companySiteRequested);
}

// Sets all parts from the state on each call and keeps no copy of it, so the owner calls it again
// after a change of state or language.
void DesktopRail::render(const DesktopHomeState& state, const AppStrings& strings) {
    m_gauge->retranslate(strings);
    m_gauge->setUsage(state.accountUsedBytes, state.accountQuotaBytes, state.accountFileCount);
    for (qsizetype index = 0; index < m_buttons.size(); ++index) {
        NavButton* button = m_buttons.at(index);
        button->setLabel(navLabel(button->item().key, strings));
        button->setSelected(index == state.selectedSection);
    }
    m_tree->retranslate(strings);
    // The reload action exists only while signed in and no guarded operation runs.
    m_tree->setGroups(state.groups, state.groupId, state.loadingGroups,
                      state.loggedIn && !state.busy);
    m_footer->retranslate(strings);
    // Without a user label the footer shows the catalogue's loginAccount text instead.
    m_footer->setAccount(state.userLabel.value_or(strings.loginAccount()), state.memberId,
                         state.appVersionLabel);
}

void DesktopRail::paintEvent(QPaintEvent*) {
    const ScreenColors colors = ScreenColors::of(this);
    QPainter painter(this);
    painter.fillRect(rect(), colors.surface);
    painter.setPen(QPen(colors.border, 1));
    // QRect::bottom() is the last row inside the gauge, not the one after it: for a gauge 78 high
    // at the top it is 77, and the line runs at 77.5. In a rail 212 wide both lines go from 12 to
    // 200.
    const int gaugeBottom = m_gauge->geometry().bottom();
    painter.drawLine(QPointF(12, gaugeBottom + 0.5), QPointF(width() - 12, gaugeBottom + 0.5));
    // top() is the footer's first row, so subtracting 0.5 puts this line in the row just above it.
    const int footerTop = m_footer->geometry().top();
    painter.drawLine(QPointF(12, footerTop - 0.5), QPointF(width() - 12, footerTop - 0.5));
}

} // namespace ostrel
