#pragma once

#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;

namespace ostrel {

class AppStrings;
class EllipsisLabel;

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
