#pragma once

#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;

namespace ostrel {

class AppStrings;
class EllipsisLabel;

// The filled share of an account's storage: used / quota limited to 0..1 when the quota is above
// 0, otherwise 0.
double storageFraction(qint64 usedBytes, qint64 quotaBytes);

// The share as a whole percentage, halves rounded away from zero (1 of 200 gives 1).
int storagePercent(qint64 usedBytes, qint64 quotaBytes);

// The ring of the storage gauge: a neutral track, the used share in the accent colour and the
// percentage in its centre.
class StorageRing : public QWidget {
    Q_OBJECT

public:
    explicit StorageRing(QWidget* parent = nullptr);

    void setFraction(double fraction, const QString& centerText);
    double fraction() const { return m_fraction; }
    QString centerText() const { return m_text; }
    QSize sizeHint() const override { return {54, 54}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_fraction = 0;
    QString m_text;
};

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

// The foot of the rail: the user label, "#" and the member id (or "-"), the sign-out and
// support-mail buttons, the version and support address, and the company link.
class AccountFooter : public QWidget {
    Q_OBJECT

public:
    explicit AccountFooter(QWidget* parent = nullptr);

    void setAccount(const QString& userLabel, std::optional<qint64> memberId,
                    const QString& versionLabel);
    void retranslate(const AppStrings& strings);

    EllipsisLabel* userLabel() const { return m_user; }
    QLabel* memberLabel() const { return m_member; }
    QPushButton* signOutButton() const { return m_signOut; }
    QPushButton* supportButton() const { return m_support; }
    QLabel* versionLabel() const { return m_version; }
    QPushButton* companyButton() const { return m_company; }

signals:
    void signOutRequested();
    void supportMailRequested();
    void companySiteRequested();

private:
    EllipsisLabel* m_user;
    QLabel* m_member;
    QPushButton* m_signOut;
    QPushButton* m_support;
    QLabel* m_version;
    QPushButton* m_company;
};

} // namespace ostrel
