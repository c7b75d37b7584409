/*
 * Shows an account's storage use and its details. The gauge turns byte counts into a share between
 * 0 and 1, which the ring draws as an arc, and into a rounded percentage for the ring's centre.
 * Figures and translated texts arrive through separate calls, so either can change without the
 * other. The footer shows the user and version and carries out no action itself: its button
 * presses leave as signals for the owner.
 */
#include "components/navigation_account.h"
#include "components/icons.h"

#include "app_config.h"
#include "components/ellipsis_label.h"
#include "components/screen_style.h"
#include "localization/app_strings.h"
#include "storage/storage_usage.h"

#include <QAccessible>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace ostrel {

namespace {

void styleButton(QPushButton* button, const char* variant) {
    button->setProperty("variant", QString::fromLatin1(variant));
    button->setFocusPolicy(Qt::TabFocus);
    button->setCursor(Qt::PointingHandCursor);
}

} // namespace

double storageFraction(qint64 usedBytes, qint64 quotaBytes) {
    // An unknown or zero quota counts as nothing used and avoids a division by zero.
    if (quotaBytes <= 0) {
        return 0;
    }
    // 30 of 120 bytes gives 0.25; use above the quota stays at 1, and a negative count at 0.
    return std::clamp(double(usedBytes) / double(quotaBytes), 0.0, 1.0);
}

int storagePercent(qint64 usedBytes, qint64 quotaBytes) {
    // Rounds to the nearest whole number, so 996 of 1000 shows 100 although the fraction, and with
    // it the arc, is still below full.
    return int(std::round(storageFraction(usedBytes, quotaBytes) * 100));
}

StorageRing::StorageRing(QWidget* parent) : QWidget(parent) {
    setFixedSize(54, 54);
    setTextStyle(this, 12, QFont::Bold);
}

void StorageRing::setFraction(double fraction, const QString& centerText) {
    // The text is compared too, since the caller passes it separately from the fraction.
    if (fraction == m_fraction && centerText == m_text) {
        return;
    }
    m_fraction = fraction;
    m_text = centerText;
    // Assistive technology gets the value as a whole percentage, so 0.25 is sent as 25.
    QAccessibleValueChangeEvent event(this, int(std::lround(std::clamp(fraction, 0.0, 1.0) * 100)));
    QAccessible::updateAccessibility(&event);
    update();
}

void StorageRing::paintEvent(QPaintEvent*) {
    const ScreenColors colors = ScreenColors::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal thickness = 5;
    // The pen is centred on the ellipse, so half its width plus 1 is taken off each side: 3.5 of
    // 54, which leaves a ring 47 across whose outer edge stays 1 inside the widget.
    const QRectF ring = QRectF(rect()).adjusted(thickness / 2 + 1, thickness / 2 + 1,
                                                -thickness / 2 - 1, -thickness / 2 - 1);
    QPen track(colors.tint.darker(108), thickness);
    painter.setPen(track);
    painter.drawEllipse(ring);
    // Nothing is drawn for 0, where round caps would leave a dot. Qt counts arcs in sixteenths of
    // a degree and a negative span runs clockwise, so 0.25 gives a span of -1440. A full ring has
    // no open ends to round and takes flat caps.
    if (m_fraction > 0) {
        QPen fill(colors.accent, thickness);
        fill.setCapStyle(m_fraction >= 1 ? Qt::FlatCap : Qt::RoundCap);
        painter.setPen(fill);
        // From twelve o'clock, clockwise.
        painter.drawArc(ring, 90 * 16, -int(std::lround(m_fraction * 360 * 16)));
    }
    painter.setPen(colors.text);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, m_text);
}

AccountStorageGauge::AccountStorageGauge(QWidget* parent)
    : QWidget(parent), m_ring(new StorageRing(this)), m_title(new EllipsisLabel(this)),
      m_usage(new EllipsisLabel(this)), m_count(new QLabel(this)) {
    setObjectName(QStringLiteral("accountStorageGauge"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 12, 12, 10);
    row->setSpacing(12);
    row->addWidget(m_ring, 0, Qt::AlignVCenter);

    auto* lines = new QVBoxLayout;
    lines->setSpacing(2);
    setTextStyle(m_title, 13, QFont::Bold);
    setTextStyle(m_usage, 12, QFont::DemiBold);
    setTextStyle(m_count, 12, QFont::Normal);
    setMuted(m_count);
    lines->addWidget(m_title);
    lines->addWidget(m_usage);
    lines->addWidget(m_count);
    row->addLayout(lines, 1);
    // Gives the ring and the figures a first content, with 0% and "0 files", before any state
    // arrives; the title stays empty until retranslate.
    setUsage(0, 0, 0);
}

void AccountStorageGauge::setUsage(qint64 usedBytes, qint64 quotaBytes, qint64 fileCount) {
    m_ring->setFraction(storageFraction(usedBytes, quotaBytes),
                        QString::number(storagePercent(usedBytes, quotaBytes)) +
                            QStringLiteral("%"));
    m_usage->setText(formatStorageBytes(usedBytes) + QStringLiteral(" / ") +
                     formatStorageBytes(quotaBytes));
    // The suffix is English in every language.
    m_count->setText(QString::number(fileCount) + QStringLiteral(" files"));
    // The name is read back from the widgets, so this has to follow the new texts.
    refreshAccessibleName();
}

void AccountStorageGauge::retranslate(const AppStrings& strings) {
    // Only the title depends on the language here; the figures keep their last values.
    m_title->setText(strings.myStorage());
    refreshAccessibleName();
}

// Joins the parts in reading order: title, percentage, used and total bytes, file count. Both
// setters call it, since each changes some of these parts.
void AccountStorageGauge::refreshAccessibleName() {
    setAccessibleName(m_title->text() + QStringLiteral(" ") + m_ring->centerText() +
                      QStringLiteral(", ") + m_usage->text() + QStringLiteral(", ") +
                      m_count->text());
}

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
    // Lets the user select and copy the version and the support address, which share this label.
    m_version->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(m_version);

    styleButton(m_company, "text");
    setTextStyle(m_company, 12, QFont::DemiBold);
    column->addWidget(m_company, 0, Qt::AlignHCenter);

    // The buttons are private to the footer; the owner connects to these signals instead.
    connect(m_signOut, &QPushButton::clicked, this, &AccountFooter::signOutRequested);
    connect(m_support, &QPushButton::clicked, this, &AccountFooter::supportMailRequested);
    connect(m_company, &QPushButton::clicked, this, &AccountFooter::companySiteRequested);
}

void AccountFooter::setAccount(const QString& userLabel, std::optional<qint64> memberId,
                               const QString& versionLabel) {
    m_user->setText(userLabel);
    // Member 42 shows as "#42", and an account without a member number as "#-".
    m_member->setText(QStringLiteral("#") +
                      (memberId ? QString::number(*memberId) : QStringLiteral("-")));
    // Two lines in one label: the version, then the support address from the configuration.
    m_version->setText(versionLabel + QStringLiteral("\n") +
                       QString::fromUtf8(config::supportEmail));
}

void AccountFooter::retranslate(const AppStrings& strings) {
    // Each button's accessible name is set with its text, so both change together with the
    // language.
    m_signOut->setText(strings.logout());
    m_signOut->setAccessibleName(strings.logout());
    m_support->setText(strings.emailSupport());
    m_support->setAccessibleName(strings.emailSupport());
    m_company->setText(strings.companyName());
    m_company->setAccessibleName(strings.companyName());
}

} // namespace ostrel
