#pragma once

#include <QString>
#include <QWidget>

namespace ostrel {

class EllipsisLabel;

// One figure of a storage summary: a label and its value.
struct StorageSummaryItem {
    QString label;
    QString value;
    bool operator==(const StorageSummaryItem&) const = default;
};

// The item's label (small, grey, one line) above its value (bold, one line), both cut with an
// ellipsis.
class StorageSummaryCell : public QWidget {
    Q_OBJECT

public:
    explicit StorageSummaryCell(QWidget* parent = nullptr);

    void setItem(const StorageSummaryItem& item);
    EllipsisLabel* labelWidget() const { return m_label; }
    EllipsisLabel* valueWidget() const { return m_value; }

private:
    EllipsisLabel* m_label;
    EllipsisLabel* m_value;
};

} // namespace ostrel
