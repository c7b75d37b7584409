#pragma once

#include <QWidget>

class QLabel;

namespace ostrel {

class AppStrings;
class EllipsisLabel;
class StorageRing;

// The account's storage: the ring on the left; on the right "my storage", used / quota (each by
// formatStorageBytes) and the file count followed by " files".
class AccountStorageGauge : public QWidget {
    Q_OBJECT

public:
    explicit AccountStorageGauge(QWidget* parent = nullptr);

    void setUsage(qint64 usedBytes, qint64 quotaBytes, qint64 fileCount);
    void retranslate(const AppStrings& strings);

    StorageRing* ring() const { return m_ring; }
    EllipsisLabel* titleLabel() const { return m_title; }
    EllipsisLabel* usageLabel() const { return m_usage; }
    QLabel* countLabel() const { return m_count; }

private:
    void refreshAccessibleName();

    StorageRing* m_ring;
    EllipsisLabel* m_title;
    EllipsisLabel* m_usage;
    QLabel* m_count;
};

} // namespace ostrel
