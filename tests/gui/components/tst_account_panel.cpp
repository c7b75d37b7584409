// The rail's account parts: the storage gauge's share, percentage and lines, and the footer's
// lines and buttons.
#include "components/account_footer.h"
#include "components/account_storage_gauge.h"
#include "components/ellipsis_label.h"
#include "components/platform_design.h"
#include "components/storage_ring.h"
#include "localization/app_strings.h"
#include "theme.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace ostrel;

// Makes the type known to Qt's meta-type system, which addColumn and QFETCH use to store and check
// the memberId column of footerLines_data().
Q_DECLARE_METATYPE(std::optional<qint64>)

class TestAccountPanel : public QObject {
    Q_OBJECT

private slots:
    // QTest runs this once before the first test, so the theme is in place when the widgets are
    // created. The texts compared below come from the AppStrings that each test hands to
    // retranslate().
    void initTestCase() { wrapPlatformDesign(*qApp, buildAppTheme(QLocale(QStringLiteral("ko")))); }

    void gauge_data() {
        QTest::addColumn<qint64>("used");
        QTest::addColumn<qint64>("quota");
        QTest::addColumn<double>("fraction");
        QTest::addColumn<QString>("percent");
        QTest::addColumn<QString>("usage");

        // Nothing can be divided by a quota of 0, so the share is expected to be 0.0, not
        // infinity, while the line still shows both values.
        QTest::newRow("quota 0: empty ring") << qint64(512) << qint64(0) << 0.0 << "0%"
                                             << "512 B / 0 B";
        QTest::newRow("negative quota: empty ring") << qint64(512) << qint64(-5) << 0.0 << "0%"
                                                    << "512 B / -5 B";
        // 3221225472 is 3 × 1024³ and the quota is 1024³. The raw share of 3.0 is capped at 1.0
        // for the ring and the percentage only.
        QTest::newRow("above the quota: full ring, values unchanged")
            << qint64(3221225472) << qint64(1073741824) << 1.0 << "100%"
            << "3.0 GB / 1.0 GB";
        QTest::newRow("1 of 3") << qint64(1) << qint64(3) << 1.0 / 3 << "33%"
                                << "1 B / 3 B";
        // 1/200 is 0.5 %, exactly on the rounding boundary. Cutting off the decimals would give
        // 0%.
        QTest::newRow("1 of 200: a half rounds up") << qint64(1) << qint64(200) << 0.005 << "1%"
                                                    << "1 B / 200 B";
        // 1/201 is about 0.4975 %, just below the half, so together with the row above it fixes
        // where 0% becomes 1%.
        QTest::newRow("1 of 201") << qint64(1) << qint64(201) << 1.0 / 201 << "0%"
                                  << "1 B / 201 B";
        // 364904448 is 348 × 1024², and 348/1024 is about 0.3398, hence 34%.
        QTest::newRow("typical") << qint64(364904448) << qint64(1073741824)
                                 << 364904448.0 / 1073741824 << "34%"
                                 << "348.0 MB / 1.0 GB";
    }

    void gauge() {
        QFETCH(qint64, used);
        QFETCH(qint64, quota);
        QFETCH(double, fraction);
        QFETCH(QString, percent);
        QFETCH(QString, usage);

        // The plain function is checked before the widget, so a failure here points to the
        // calculation and not to the ring. QCOMPARE allows doubles a small relative difference,
        // but an expected 0.0 needs an exact zero.
        QCOMPARE(storageFraction(used, quota), fraction);
        AccountStorageGauge gauge;
        // A language other than English lets the title check prove the translation while the count
        // line stays in English.
        gauge.retranslate(AppStrings(QLocale(QStringLiteral("ja"))));
        gauge.setUsage(used, quota, 7);
        QCOMPARE(gauge.ring()->fraction(), fraction);
        QCOMPARE(gauge.ring()->centerText(), percent);
        QCOMPARE(gauge.usageLabel()->text(), usage);
        QCOMPARE(gauge.titleLabel()->text(), QStringLiteral("自分の容量"));
        // The suffix is English in every language.
        QCOMPARE(gauge.countLabel()->text(), QStringLiteral("7 files"));
    }

    void footerLines_data() {
        QTest::addColumn<std::optional<qint64>>("memberId");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("memberLine");
        QTest::addColumn<QString>("versionText");

        QTest::newRow("member and version") << std::optional<qint64>(42) << "v1.0.0+1"
                                            << "#42"
                                            << "v1.0.0+1\nsupport@ostrel.example";
        // A missing id is told apart from a number by the dash; it must not turn into "#0".
        QTest::newRow("no member id: #-") << std::optional<qint64>() << "v1.0.0+1"
                                          << "#-"
                                          << "v1.0.0+1\nsupport@ostrel.example";
        // The text is version, line break, address. With an empty version the break remains, so
        // the address does not move up.
        QTest::newRow("empty version: the address on the second line")
            << std::optional<qint64>(7) << ""
            << "#7"
            << "\nsupport@ostrel.example";
    }

    void footerLines() {
        QFETCH(std::optional<qint64>, memberId);
        QFETCH(QString, version);
        QFETCH(QString, memberLine);
        QFETCH(QString, versionText);

        AccountFooter footer;
        footer.retranslate(AppStrings(QLocale(QStringLiteral("ko"))));
        footer.setAccount(QStringLiteral("김하늘"), memberId, version);
        QCOMPARE(footer.userLabel()->text(), QStringLiteral("김하늘"));
        QCOMPARE(footer.memberLabel()->text(), memberLine);
        QCOMPARE(footer.versionLabel()->text(), versionText);
        QCOMPARE(footer.signOutButton()->text(), QStringLiteral("로그아웃"));
        QCOMPARE(footer.supportButton()->text(), QStringLiteral("메일 문의"));
        QCOMPARE(footer.companyButton()->text(), QStringLiteral("(주)케스토바"));
    }

    void footerButtonsReport() {
        AccountFooter footer;
        footer.retranslate(AppStrings(QLocale(QStringLiteral("en"))));
        footer.setAccount(QStringLiteral("demo"), 1, QStringLiteral("v1"));
        footer.resize(212, 260);
        footer.show();
        // A spy records only what is emitted after it is created, so all three exist before the
        // first click.
        QSignalSpy signOut(&footer, &AccountFooter::signOutRequested);
        QSignalSpy support(&footer, &AccountFooter::supportMailRequested);
        QSignalSpy company(&footer, &AccountFooter::companySiteRequested);
        QTest::mouseClick(footer.signOutButton(), Qt::LeftButton);
        QTest::mouseClick(footer.supportButton(), Qt::LeftButton);
        QTest::mouseClick(footer.companyButton(), Qt::LeftButton);
        // The counts are read after all three clicks, so a button that also emitted another
        // button's signal would bring that count to 2.
        QCOMPARE(signOut.size(), 1);
        QCOMPARE(support.size(), 1);
        QCOMPARE(company.size(), 1);
        QCOMPARE(footer.signOutButton()->accessibleName(), QStringLiteral("Sign out"));
    }
};

// Creates the application object that qApp refers to in initTestCase(), then runs the private
// slots. The .moc include below is needed because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestAccountPanel)
#include "tst_account_panel.moc"
