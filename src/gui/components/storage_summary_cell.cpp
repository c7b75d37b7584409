/*
 * Stacks a muted label over a bold value and fills both from one StorageSummaryItem.
 */
#include "components/storage_summary_cell.h"

#include "components/ellipsis_label.h"
#include "components/screen_style.h"

#include <QVBoxLayout>

namespace ostrel {

StorageSummaryCell::StorageSummaryCell(QWidget* parent)
    : QWidget(parent), m_label(new EllipsisLabel(this)), m_value(new EllipsisLabel(this)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 10, 14, 10);
    column->setSpacing(3);
    setTextStyle(m_label, 12, QFont::Medium);
    setMuted(m_label);
    setTextStyle(m_value, 14, QFont::Bold);
    column->addWidget(m_label);
    column->addWidget(m_value);
}

void StorageSummaryCell::setItem(const StorageSummaryItem& item) {
    m_label->setText(item.label);
    m_value->setText(item.value);
    // Gives the cell one name holding both texts, such as "Used: 3 GB", so the figure is not
    // announced without its meaning.
    setAccessibleName(item.label + QStringLiteral(": ") + item.value);
}

} // namespace ostrel
