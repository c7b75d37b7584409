/*
 * Lays out summary items as cells with dividers between them. setItems rebuilds the widgets only
 * when the count changes, then writes every item into its cell.
 */
#include "components/storage_summary_row.h"

#include "components/screen_style.h"

#include <QHBoxLayout>
#include <QVariant>

namespace ostrel {

StorageSummaryRow::StorageSummaryRow(QWidget* parent)
    : QFrame(parent), m_layout(new QHBoxLayout(this)) {
    setObjectName(QStringLiteral("storageSummaryRow"));
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
}

void StorageSummaryRow::setItems(const QList<StorageSummaryItem>& items) {
    if (items.size() != m_cells.size()) {
        // Deleted at once, so pointers taken earlier from cells() are invalid after a change of
        // count. Deleted widgets leave the layout by themselves.
        qDeleteAll(m_cells);
        qDeleteAll(m_dividers);
        m_cells.clear();
        m_dividers.clear();
        for (qsizetype index = 0; index < items.size(); ++index) {
            if (index > 0) {
                auto* divider = new QFrame(this);
                divider->setObjectName(QStringLiteral("summaryDivider"));
                divider->setFixedSize(1, 28);
                m_layout->addWidget(divider, 0, Qt::AlignVCenter);
                m_dividers.append(divider);
            }
            auto* cell = new StorageSummaryCell(this);
            // Ignoring the width hint, with equal stretch, keeps cells equally wide whatever their
            // text.
            cell->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            m_layout->addWidget(cell, 1);
            m_cells.append(cell);
        }
    }
    for (qsizetype index = 0; index < items.size(); ++index) {
        m_cells.at(index)->setItem(items.at(index));
    }
}

} // namespace ostrel
