#pragma once

#include "components/storage_summary_cell.h"
#include <QFrame>
#include <QList>

class QHBoxLayout;

namespace ostrel {

// A light framed box with the items side by side as cells of equal width and a short vertical
// divider between neighbouring cells.
class StorageSummaryRow : public QFrame {
    Q_OBJECT

public:
    explicit StorageSummaryRow(QWidget* parent = nullptr);

    // Shows the items; cells are kept when the number of items stays the same.
    void setItems(const QList<StorageSummaryItem>& items);
    QList<StorageSummaryCell*> cells() const { return m_cells; }

private:
    QHBoxLayout* m_layout;
    QList<StorageSummaryCell*> m_cells;
    QList<QWidget*> m_dividers;
};

} // namespace ostrel
