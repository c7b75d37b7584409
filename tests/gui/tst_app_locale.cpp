/*
 * Checks how the interface language is resolved, switched, shown in the selector and stored. Each
 * test builds its own AppLocale from a fixed list of system language tags, so the machine's own
 * language does not affect the result. Where a choice is saved, Preferences sits on MemoryStore,
 * whose flags and callback let a test force a failure or look at the state in the middle of a
 * write; the restart test uses a real SQLite file instead. Saving is a coroutine, so a test has to
 * wait for it to end, or for the value to turn up, before it checks what was stored.
 */
#include "components/language_selector.h"
#include "errors.h"
#include "localization/app_locale.h"
#include "localization/app_strings.h"
#include "platform/preferences.h"
#include "platform/preferences_store.h"
#include "platform/sqlite_preferences_store.h"
#include "theme.h"

#include <QComboBox>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

using namespace ostrel;
using namespace Qt::Literals::StringLiterals;

namespace {

// An in-memory preferences store that can be told to fail, and reports each write.
class MemoryStore : public PreferencesStore {
public:
    bool failOpen = false;
    bool failWrite = false;
    // Called from setString() with the key and value, before the value is kept; may be left empty.
    std::function<void(const QString&, const QString&)> onWrite;
    QHash<QString, QString> values;

    void open() override {
        // Throwing before m_open is set leaves the store closed after a failed open.
        if (failOpen) {
            throw FileSystemError(u"cannot open the store"_s, u"/nowhere/prefs.db"_s, 13);
        }
        m_open = true;
    }
    bool isOpen() const override { return m_open; }
    std::optional<QString> getString(const QString& key) const override {
        const auto it = values.constFind(key);
        // A missing key gives nullopt, which stays distinct from a key stored with an empty
        // string.
        return it == values.constEnd() ? std::nullopt : std::optional(*it);
    }
    std::optional<bool> getBool(const QString&) const override { return std::nullopt; }
    void setString(const QString& key, const QString& value) override {
        // Checked first, so a failing write neither reaches onWrite nor changes values.
        if (failWrite) {
            throw FileSystemError(u"cannot write the store"_s, u"/nowhere/prefs.db"_s, 28);
        }
        if (onWrite) {
            onWrite(key, value);
        }
        values.insert(key, value);
    }
    void setBool(const QString&, bool) override {}
    void remove(const QString& key) override { values.remove(key); }

private:
    bool m_open = false;
};

// An empty code has to be turned into nullopt here: QLocale built from an empty string is the C
// locale, which would count as a choice.
std::optional<QLocale> localeOrNone(const QString& code) {
    return code.isEmpty() ? std::nullopt : std::optional(QLocale(code));
}

} // namespace

// Qt Test runs the private slots in the order declared. A slot with a matching _data slot runs
// once for each row that one adds; the others run once.
class TestAppLocale : public QObject {
    Q_OBJECT

private slots:
    void effectiveLocale_data();
    void effectiveLocale();
    void changedFiresOnlyOnChange();
    void setAppLocaleStoresAfterSwitching_data();
    void setAppLocaleStoresAfterSwitching();
    void selectorShowsCurrentLanguage_data();
    void selectorShowsCurrentLanguage();
    void choosingInSelectorSwitchesAndStores();
    void choiceSurvivesRestart();
};

void TestAppLocale::effectiveLocale_data() {
    QTest::addColumn<QString>("chosen"); // empty: none chosen
    QTest::addColumn<QStringList>("systemLanguages");
    QTest::addColumn<QString>("expected");

    QTest::newRow("English system") << QString() << QStringList{u"en-US"_s, u"en"_s} << u"en"_s;
    QTest::newRow("French system resolves to Korean")
        << QString() << QStringList{u"fr-FR"_s, u"fr"_s} << u"ko"_s;
    // The order of the list decides: fr-FR is passed over as unsupported, then ja-JP wins although
    // en-US is supported too.
    QTest::newRow("first supported of the preferred languages")
        << QString() << QStringList{u"fr-FR"_s, u"ja-JP"_s, u"en-US"_s} << u"ja"_s;
    // Script and region are ignored in the match, so zh-Hant-TW gives plain zh.
    QTest::newRow("traditional Chinese system")
        << QString() << QStringList{u"zh-Hant-TW"_s} << u"zh"_s;
    QTest::newRow("no preferred languages") << QString() << QStringList{} << u"ko"_s;
    // An explicit choice beats the system list, even where the system language is itself
    // supported.
    QTest::newRow("chosen Japanese on a Korean system")
        << u"ja"_s << QStringList{u"ko-KR"_s} << u"ja"_s;
}

void TestAppLocale::effectiveLocale() {
    QFETCH(QString, chosen);
    QFETCH(QStringList, systemLanguages);
    QFETCH(QString, expected);

    AppLocale appLocale(systemLanguages);
    appLocale.setLocale(localeOrNone(chosen));
    QCOMPARE(languageCode(appLocale.effectiveLocale()), expected);
    // Screens read the catalogue of the locale in effect.
    QCOMPARE(languageCode(AppStrings::of(appLocale).locale()), expected);
}

// The spy's count is cumulative: 0 after setting none over none, 1 after ja, still 1 after ja
// again, and 2 once the choice is cleared.
void TestAppLocale::changedFiresOnlyOnChange() {
    AppLocale appLocale(QStringList{u"ko-KR"_s});
    QSignalSpy changed(&appLocale, &AppLocale::changed);

    appLocale.setLocale(std::nullopt);
    QCOMPARE(changed.count(), 0);
    appLocale.setLocale(QLocale(u"ja"_s));
    QCOMPARE(changed.count(), 1);
    appLocale.setLocale(QLocale(u"ja"_s));
    QCOMPARE(changed.count(), 1);
    // Clearing the choice counts as a change like any other; the locale in effect goes back from
    // ja to the system's ko.
    appLocale.setLocale(std::nullopt);
    QCOMPARE(changed.count(), 2);
    QCOMPARE(appLocale.locale(), std::nullopt);
}

void TestAppLocale::setAppLocaleStoresAfterSwitching_data() {
    QTest::addColumn<bool>("failOpen");
    QTest::addColumn<bool>("failWrite");
    QTest::addColumn<bool>("stored");

    QTest::newRow("store works") << false << false << true;
    QTest::newRow("store cannot be opened") << true << false << false;
    QTest::newRow("store cannot be written") << false << true << false;
}

void TestAppLocale::setAppLocaleStoresAfterSwitching() {
    QFETCH(bool, failOpen);
    QFETCH(bool, failWrite);
    QFETCH(bool, stored);

    auto store = std::make_shared<MemoryStore>();
    // The flags are set before anything uses the store. The test never opens the preferences
    // itself, so a failed open can only show up through the calls made below.
    store->failOpen = failOpen;
    store->failWrite = failWrite;
    Preferences preferences(store, nullptr);
    AppLocale appLocale(QStringList{u"ko-KR"_s});
    QSignalSpy changed(&appLocale, &AppLocale::changed);

    // The interface has switched by the time the choice is written.
    std::optional<QLocale> localeWhenWritten;
    store->onWrite = [&](const QString&, const QString&) {
        localeWhenWritten = appLocale.locale();
    };

    bool finished = false;
    // The failing rows have to reach this callback as well: a store error must not keep the task
    // from completing.
    QCoro::connect(setAppLocale(appLocale, preferences, QLocale(u"zh_TW"_s)), this,
                   [&] { finished = true; });
    QTRY_VERIFY(finished);

    // Checked in every row, because the switch has to hold even when nothing could be stored.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(languageCode(appLocale.effectiveLocale()), u"zh"_s);
    if (stored) {
        // Only the language code is stored, while the locale in memory keeps its region: zh_TW is
        // written as "zh" but is still zh_TW when the write happens.
        QCOMPARE(store->values.value(u"language_code"_s), u"zh"_s);
        QCOMPARE(localeWhenWritten, std::optional(QLocale(u"zh_TW"_s)));
    } else {
        QVERIFY(store->values.isEmpty());
    }
}

void TestAppLocale::selectorShowsCurrentLanguage_data() {
    QTest::addColumn<QString>("chosen"); // empty: none chosen
    QTest::addColumn<QStringList>("systemLanguages");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("hint");

    QTest::newRow("none chosen, English system")
        << QString() << QStringList{u"en-US"_s} << u"English"_s << u"Language"_s;
    // An unsupported system language resolves to Korean for the menu and the texts alike, unlike
    // the row below where French is the explicit choice and the hint is English.
    QTest::newRow("none chosen, French system")
        << QString() << QStringList{u"fr-FR"_s} << u"한국어"_s << u"언어"_s;
    QTest::newRow("Japanese chosen")
        << u"ja"_s << QStringList{u"en-US"_s} << u"日本語"_s << u"言語"_s;
    QTest::newRow("Chinese chosen") << u"zh"_s << QStringList{u"ko-KR"_s} << u"中文"_s << u"语言"_s;
    // A locale outside the four shows Korean in the menu; the texts fall back to English.
    QTest::newRow("French chosen")
        << u"fr"_s << QStringList{u"ja-JP"_s} << u"한국어"_s << u"Language"_s;
}

void TestAppLocale::selectorShowsCurrentLanguage() {
    QFETCH(QString, chosen);
    QFETCH(QStringList, systemLanguages);
    QFETCH(QString, shown);
    QFETCH(QString, hint);

    Preferences preferences(std::make_shared<MemoryStore>(), nullptr);
    AppLocale appLocale(systemLanguages);
    appLocale.setLocale(localeOrNone(chosen));
    LanguageSelector selector(appLocale, preferences);

    QCOMPARE(selector.size(), QSize(136, 32));
    // Equal minimum and maximum sizes mean that a layout cannot stretch or shrink the selector.
    QCOMPARE(selector.minimumSize(), selector.maximumSize());
    QComboBox* combo = selector.comboBox();
    QCOMPARE(combo->count(), 4);
    // The two lists run in parallel: the label at index i belongs to the code at index i, so 2 is
    // 日本語 with "ja". The order also matters to the key presses in the next test.
    const QStringList labels{u"한국어"_s, u"English"_s, u"日本語"_s, u"中文"_s};
    const QStringList codes{u"ko"_s, u"en"_s, u"ja"_s, u"zh"_s};
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(combo->itemText(i), labels.at(i));
        QCOMPARE(combo->itemData(i).toString(), codes.at(i));
    }
    QCOMPARE(combo->currentText(), shown);
    QCOMPARE(combo->toolTip(), hint);
    QCOMPARE(combo->accessibleName(), hint);
}

void TestAppLocale::choosingInSelectorSwitchesAndStores() {
    auto store = std::make_shared<MemoryStore>();
    Preferences preferences(store, nullptr);
    AppLocale appLocale(QStringList{u"ko-KR"_s});
    LanguageSelector selector(appLocale, preferences);
    QSignalSpy changed(&appLocale, &AppLocale::changed);
    QComboBox* combo = selector.comboBox();
    QCOMPARE(combo->currentText(), u"한국어"_s);

    // Two steps down from Korean: English, then Japanese; each is a choice of its own.
    selector.show();
    QVERIFY(QTest::qWaitForWindowExposed(&selector));
    combo->setFocus();
    QTest::keyClick(combo, Qt::Key_Down);
    // Storing runs asynchronously, so the test polls. Waiting for "en" before the next key press
    // also keeps the two choices from overlapping.
    QTRY_COMPARE(store->values.value(u"language_code"_s), u"en"_s);
    QTest::keyClick(combo, Qt::Key_Down);
    QTRY_COMPARE(store->values.value(u"language_code"_s), u"ja"_s);

    // One signal for each key press: none to en, then en to ja.
    QCOMPARE(changed.count(), 2);
    QCOMPARE(appLocale.locale(), std::optional(QLocale(u"ja"_s)));
    QCOMPARE(combo->currentText(), u"日本語"_s);
    QCOMPARE(combo->toolTip(), u"言語"_s);
    QCOMPARE(fontFamilyForLocale(appLocale.locale()), u"NotoSansJP"_s);

    // A change made elsewhere (the store restored at start, say) moves the selection too.
    appLocale.setLocale(QLocale(u"zh"_s));
    QCOMPARE(combo->currentText(), u"中文"_s);
    QCOMPARE(combo->toolTip(), u"语言"_s);
    // The stored code stays at the last choice made in the selector: setLocale() alone switches
    // the interface and writes nothing.
    QCOMPARE(store->values.value(u"language_code"_s), u"ja"_s);
}

void TestAppLocale::choiceSurvivesRestart() {
    // Declared first and so destroyed last: the directory is removed only after the preferences
    // below, which use a file in it, are gone.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(u"preferences.sqlite3"_s);
    {
        Preferences preferences(std::make_shared<SqlitePreferencesStore>(file), nullptr);
        AppLocale appLocale(QStringList{u"ko-KR"_s});
        bool finished = false;
        QCoro::connect(setAppLocale(appLocale, preferences, QLocale(u"ja"_s)), this,
                       [&] { finished = true; });
        // Without this wait the block could end before the code has been written.
        QTRY_VERIFY(finished);
    }

    // The next start reads the stored code back from a fresh store on the same file.
    Preferences preferences(std::make_shared<SqlitePreferencesStore>(file), nullptr);
    bool opened = false;
    QCoro::connect(preferences.open(), this, [&] { opened = true; });
    // The cached string is read only after opening has finished.
    QTRY_VERIFY(opened);
    AppLocale appLocale(QStringList{u"ko-KR"_s});
    appLocale.setLocale(localeFromLanguageCode(preferences.cachedString(u"language_code"_s)));
    QCOMPARE(appLocale.locale(), std::optional(QLocale(u"ja"_s)));
    QCOMPARE(AppStrings::of(appLocale).login(), u"ログイン"_s);
}

// The Q_OBJECT class is defined in this .cpp, so the moc output has to be included after it;
// without that its meta-object code would be missing at link time.
QTEST_MAIN(TestAppLocale)
#include "tst_app_locale.moc"
