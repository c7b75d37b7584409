/*
 * Shows storage use as a ring beside three lines of text. setUsage passes new figures to the ring
 * and two labels, while retranslate changes only the title. Both finish by rebuilding the
 * accessible name from what the widgets then hold, so no copy of the figures is kept here.
 */
#include "components/account_storage_gauge.h"

#include "components/ellipsis_label.h"
#include "components/screen_style.h"
#include "components/storage_ring.h"
#include "localization/app_strings.h"
#include "storage/storage_usage.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace ostrel {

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
    // The stretch of 1 against the ring's 0 hands spare width to the text.
    row->addLayout(lines, 1);
    // Gives the ring and figures a zero state until real numbers arrive; the title waits for
    // retranslate.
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
    // Must stay last: run earlier, it would read the previous percentage, usage or count.
    refreshAccessibleName();
}

void AccountStorageGauge::retranslate(const AppStrings& strings) {
    m_title->setText(strings.myStorage());
    refreshAccessibleName();
}

// Joins the parts in visual order; a 25% ring and 12 files give the title, " 25%, ", the usage
// text, then ", 12 files".
void AccountStorageGauge::refreshAccessibleName() {
    setAccessibleName(m_title->text() + QStringLiteral(" ") + m_ring->centerText() +
                      QStringLiteral(", ") + m_usage->text() + QStringLiteral(", ") +
                      m_count->text());
}

} // namespace ostrel
