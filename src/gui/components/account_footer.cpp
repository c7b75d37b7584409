/*
 * Stacks the user label, member number, sign-out and support buttons, version text and company
 * link in one column. The constructor creates and styles the widgets but gives them no text.
 * setAccount fills the three labels and retranslate the three buttons; neither touches the other's
 * widgets, so they can run in any order and be repeated. Clicks leave as signals, so acting on
 * them is up to whoever connects.
 */
#include "components/account_footer.h"

#include "app_config.h"
#include "components/ellipsis_label.h"
#include "components/icons.h"
#include "components/screen_style.h"
#include "localization/app_strings.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace ostrel {

namespace {

// TabFocus keeps the button reachable by keyboard while a mouse click leaves the focus where it
// was. The variant is a dynamic property, which style sheet rules can select on.
void styleButton(QPushButton* button, const char* variant) {
    button->setProperty("variant", QString::fromLatin1(variant));
    button->setFocusPolicy(Qt::TabFocus);
    button->setCursor(Qt::PointingHandCursor);
}

} // namespace

AccountFooter::AccountFooter(QWidget* parent)
    : QWidget(parent), m_user(new EllipsisLabel(this)), m_member(new QLabel(this)),
      m_signOut(new QPushButton(this)), m_support(new QPushButton(this)),
      m_version(new QLabel(this)), m_company(new QPushButton(this)) {
    setObjectName(QStringLiteral("accountFooter"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 10, 14, 8);
    column->setSpacing(2);

    setTextStyle(m_user, 14, QFont::Bold);
    column->addWidget(m_user);
    setTextStyle(m_member, 12, QFont::Normal);
    setMuted(m_member);
    column->addWidget(m_member);
    column->addSpacing(6);

    const ScreenColors colors = ScreenColors::of(this);
    styleButton(m_signOut, "outlined");
    m_signOut->setIcon(themedIcon(IconName::Logout, colors.accent, colors.disabled));
    m_signOut->setIconSize(QSize(16, 16));
    column->addWidget(m_signOut);

    styleButton(m_support, "text");
    m_support->setIcon(themedIcon(IconName::Mail, colors.accent, colors.disabled));
    m_support->setIconSize(QSize(16, 16));
    column->addWidget(m_support);
    column->addSpacing(2);

    setTextStyle(m_version, 11, QFont::Normal);
    setMuted(m_version);
    m_version->setAlignment(Qt::AlignCenter);
    // Lets the user select and copy the version and the support address.
    m_version->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(m_version);

    styleButton(m_company, "text");
    setTextStyle(m_company, 12, QFont::DemiBold);
    // The alignment keeps this button at its own width; the two above, added without one, fill the
    // column.
    column->addWidget(m_company, 0, Qt::AlignHCenter);

    connect(m_signOut, &QPushButton::clicked, this, &AccountFooter::signOutRequested);
    connect(m_support, &QPushButton::clicked, this, &AccountFooter::supportMailRequested);
    connect(m_company, &QPushButton::clicked, this, &AccountFooter::companySiteRequested);
}

// An absent memberId gives "#-". The test is for presence, not value, so 42 gives "#42" and 0
// gives "#0".
void AccountFooter::setAccount(const QString& userLabel, std::optional<qint64> memberId,
                               const QString& versionLabel) {
    m_user->setText(userLabel);
    m_member->setText(QStringLiteral("#") +
                      (memberId ? QString::number(*memberId) : QStringLiteral("-")));
    m_version->setText(versionLabel + QStringLiteral("\n") +
                       QString::fromUtf8(config::supportEmail));
}

// Each button's text and accessible name come from the same string, so change them together or
// screen readers will announce something other than what is shown.
void AccountFooter::retranslate(const AppStrings& strings) {
    m_signOut->setText(strings.logout());
    m_signOut->setAccessibleName(strings.logout());
    m_support->setText(strings.emailSupport());
    m_support->setAccessibleName(strings.emailSupport());
    m_company->setText(strings.companyName());
    m_company->setAccessibleName(strings.companyName());
}

} // namespace ostrel
