#include "components/brand_logo.h"
#include "components/latin_punctuation.h"
#include "components/password_field.h"
#include "components/platform_design.h"
#include "theme.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFrame>
#include <QGlyphRun>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRawFont>
#include <QTest>
#include <QTextLayout>
#include <QVBoxLayout>

#include <optional>

using namespace ostrel;
using namespace Qt::Literals::StringLiterals;

namespace {

std::optional<QLocale> localeOrNone(const QString& name) {
    return name.isEmpty() ? std::nullopt : std::optional(QLocale(name));
}

// Lays text out with font as the screens draw it and returns its glyph runs, after Qt's
// per-character font fallback has picked a font for every run.
QList<QGlyphRun> layOut(const QString& text, const QFont& font) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    return layout.glyphRuns();
}

} // namespace

class TestTheme : public QObject {
    Q_OBJECT

private slots:
    void fontListFollowsLanguage_data();
    void fontListFollowsLanguage();
    void cjkTextRendersWithRealGlyphs_data();
    void cjkTextRendersWithRealGlyphs();
    void themeValues();
    void styleSheetPaintsTheWidgets();
    void bulletsAndSeparatorsStayNarrow_data();
    void bulletsAndSeparatorsStayNarrow();
    void logoIsTheAssetsPixels();
};

void TestTheme::fontListFollowsLanguage_data() {
    QTest::addColumn<QString>("locale"); // empty: no locale
    QTest::addColumn<QStringList>("fonts");
    QTest::addColumn<QStringList>("families");

    const QStringList korean{u"NotoSansKR"_s, u"NotoSansJP"_s, u"NotoSansSC"_s, u"Arial"_s};
    const QStringList japanese{u"NotoSansJP"_s, u"NotoSansKR"_s, u"NotoSansSC"_s, u"Arial"_s};
    const QStringList chinese{u"NotoSansSC"_s, u"NotoSansKR"_s, u"NotoSansJP"_s, u"Arial"_s};
    const QStringList koreanFamilies{u"Noto Sans CJK KR"_s, u"Noto Sans CJK JP"_s,
                                     u"Noto Sans CJK SC"_s};
    const QStringList japaneseFamilies{u"Noto Sans CJK JP"_s, u"Noto Sans CJK KR"_s,
                                       u"Noto Sans CJK SC"_s};
    const QStringList chineseFamilies{u"Noto Sans CJK SC"_s, u"Noto Sans CJK KR"_s,
                                      u"Noto Sans CJK JP"_s};

    QTest::newRow("Korean") << u"ko_KR"_s << korean << koreanFamilies;
    QTest::newRow("Japanese") << u"ja_JP"_s << japanese << japaneseFamilies;
    QTest::newRow("Chinese (China)") << u"zh_CN"_s << chinese << chineseFamilies;
    QTest::newRow("Chinese (Taiwan)") << u"zh_TW"_s << chinese << chineseFamilies;
    QTest::newRow("English: any other language") << u"en_US"_s << korean << koreanFamilies;
    QTest::newRow("French: any other language") << u"fr_FR"_s << korean << koreanFamilies;
    QTest::newRow("no locale") << QString() << korean << koreanFamilies;
}

void TestTheme::fontListFollowsLanguage() {
    QFETCH(QString, locale);
    QFETCH(QStringList, fonts);
    QFETCH(QStringList, families);

    QCOMPARE(fontFallbackForLocale(localeOrNone(locale)), fonts);
    QCOMPARE(fontFamilyForLocale(localeOrNone(locale)), fonts.first());

    // The three Noto names map onto installed CJK families in the same order; the fourth is a
    // real sans family of this system.
    const AppTheme theme = buildAppTheme(localeOrNone(locale));
    QCOMPARE(theme.fontFallback, fonts);
    QCOMPARE(theme.fontFamilies.size(), 4);
    QCOMPARE(theme.fontFamilies.mid(0, 3), families);
    const QStringList installed = QFontDatabase::families();
    for (const QString& family : theme.fontFamilies) {
        QVERIFY2(installed.contains(family), qPrintable(family));
    }
    QCOMPARE(theme.font.families(), theme.fontFamilies);
    QCOMPARE(QFontInfo(theme.font).family(), families.first());
}

void TestTheme::cjkTextRendersWithRealGlyphs_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("text");

    const QString hangul = u"한국어 그룹 공유폴더"_s;
    const QString kana = u"ひらがな カタカナ"_s;
    const QString han = u"共享文件夹 漢字"_s;
    for (const QString& locale : {u"ko"_s, u"en"_s, u"ja"_s, u"zh"_s}) {
        QTest::addRow("%s Hangul", qPrintable(locale)) << locale << hangul;
        QTest::addRow("%s Kana", qPrintable(locale)) << locale << kana;
        QTest::addRow("%s Han", qPrintable(locale)) << locale << han;
    }
}

void TestTheme::cjkTextRendersWithRealGlyphs() {
    QFETCH(QString, locale);
    QFETCH(QString, text);

    const AppTheme theme = buildAppTheme(QLocale(locale));
    const QList<QGlyphRun> runs = layOut(text, theme.font);
    QVERIFY(!runs.isEmpty());
    int glyphs = 0;
    for (const QGlyphRun& run : runs) {
        const QRawFont font = run.rawFont();
        // Drawn with a font of the theme's list, and no glyph is the missing-glyph box (0).
        QVERIFY2(theme.fontFamilies.mid(0, 3).contains(font.familyName()),
                 qPrintable(font.familyName()));
        for (const quint32 index : run.glyphIndexes()) {
            QVERIFY(index != 0);
            ++glyphs;
        }
    }
    QCOMPARE(glyphs, text.size());
    // The locale's own font covers all three scripts on its own.
    const QRawFont primary = QRawFont::fromFont(theme.font);
    for (const QChar ch : text) {
        QVERIFY2(ch.isSpace() || primary.supportsCharacter(ch), qPrintable(QString(ch)));
    }
}

void TestTheme::themeValues() {
    const AppTheme theme = buildAppTheme(std::nullopt);
    QCOMPARE(theme.accent, QColor(u"#0F766E"_s));
    QCOMPARE(theme.secondary, QColor(u"#134E4A"_s));
    QCOMPARE(theme.text, QColor(u"#0F172A"_s));
    QCOMPARE(theme.background, QColor(u"#F5F5F7"_s));
    QCOMPARE(theme.highestContainer, QColor(u"#EEF5F2"_s));

    QCOMPARE(platformSurface().rgb(), QColor(Qt::white).rgb());
    QVERIFY(qAbs(platformSurface().alphaF() - 0.92) < 0.005);
    QCOMPARE(theme.surface, platformSurface());

    QCOMPARE(theme.card.color, platformSurface());
    QCOMPARE(theme.card.radius, 10);
    QCOMPARE(theme.card.borderWidth, 1);
    QCOMPARE(theme.card.border, QColor(u"#DDD8CE"_s));
    QCOMPARE(theme.card.margin, 0);

    QCOMPARE(theme.input.fill, QColor(Qt::white));
    QCOMPARE(theme.input.padding, 14);
    QCOMPARE(theme.input.radius, 10);
    QCOMPARE(theme.input.border, QColor(u"#DDD8CE"_s));
    QCOMPARE(theme.input.borderWidth, 1.0);
    QCOMPARE(theme.input.focusedBorderWidth, 1.4);
    QCOMPARE(theme.input.focusedBorder, theme.accent);

    QCOMPARE(theme.topBar.background, QColor(u"#F5F5F7"_s));
    QCOMPARE(theme.topBar.foreground, QColor(u"#0F172A"_s));
    QCOMPARE(theme.topBar.height, 46);
    QVERIFY(!theme.topBar.shadow);

    // Pixel sizes: the system's text-scale (DPI) setting does not change them.
    QCOMPARE(theme.font.pixelSize(), 14);
    QCOMPARE(theme.font.pointSize(), -1);
    const QFont title = theme.fontOfSize(22, QFont::Bold);
    QCOMPARE(title.pixelSize(), 22);
    QCOMPARE(title.weight(), QFont::Bold);
    QCOMPARE(title.families(), theme.fontFamilies);

    QCOMPARE(theme.palette.color(QPalette::Window), theme.background);
    QCOMPARE(theme.palette.color(QPalette::WindowText), theme.text);
    QCOMPARE(theme.palette.color(QPalette::Highlight), theme.accent);
}

void TestTheme::styleSheetPaintsTheWidgets() {
    const AppTheme theme = buildAppTheme(QLocale(u"ko"_s));
    // A rule the parser rejects is dropped with a warning and the widgets stay unstyled.
    QTest::failOnWarning(QRegularExpression(u"Could not parse.*stylesheet"_s));
    wrapPlatformDesign(*qApp, theme);

    QWidget page;
    page.setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(&page);
    auto* primary = new QPushButton(u"로그인"_s);
    primary->setProperty("variant", u"primary"_s);
    auto* secondary = new QPushButton(u"취소"_s);
    secondary->setProperty("variant", u"secondary"_s);
    auto* input = new QLineEdit;
    auto* card = new QFrame;
    card->setProperty("card", true);
    card->setMinimumSize(80, 40);
    for (QWidget* widget : {static_cast<QWidget*>(primary), static_cast<QWidget*>(secondary),
                            static_cast<QWidget*>(input), static_cast<QWidget*>(card)}) {
        layout->addWidget(widget);
    }
    page.resize(300, 300);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));

    // Sample the fill just inside the rounded corners, away from the text.
    const auto fillOf = [](QWidget* widget) {
        const QImage image = widget->grab().toImage();
        return image.pixelColor(14, image.height() / 2).rgb();
    };
    QCOMPARE(fillOf(primary), theme.accent.rgb());
    QCOMPARE(fillOf(secondary), theme.highestContainer.rgb());
    QCOMPARE(fillOf(input), QColor(Qt::white).rgb());

    // The input's resting border is the outline colour; the 14 px inner margin gives the field
    // its height.
    const QImage field = input->grab().toImage();
    QCOMPARE(field.pixelColor(field.width() / 2, 0).rgb(), theme.input.border.rgb());
    QVERIFY(input->sizeHint().height() >=
            2 * theme.input.padding + QFontMetrics(theme.font).height());

    // The card is white at 92 % over the page background, inside a 1 px outline.
    const QImage cardImage = page.grab(card->geometry()).toImage();
    QCOMPARE(cardImage.pixelColor(cardImage.width() / 2, 0).rgb(), theme.card.border.rgb());
    const QColor cardFill = cardImage.pixelColor(cardImage.width() / 2, cardImage.height() / 2);
    QVERIFY2(cardFill.red() >= 0xF5 && cardFill.red() < 0xFF, qPrintable(cardFill.name()));

    // Another language re-themes what is already shown: Japanese fonts first.
    const AppTheme japanese = buildAppTheme(QLocale(u"ja"_s));
    wrapPlatformDesign(*qApp, japanese);
    QCOMPARE(primary->font().families().first(), u"Noto Sans CJK JP"_s);
    QCOMPARE(primary->font().pixelSize(), 14);
    QCOMPARE(fillOf(primary), theme.accent.rgb());

    qApp->setStyleSheet(QString());
}

void TestTheme::bulletsAndSeparatorsStayNarrow_data() {
    QTest::addColumn<QString>("language");
    QTest::newRow("Korean") << u"ko"_s;
    QTest::newRow("English") << u"en"_s;
    QTest::newRow("Japanese") << u"ja"_s;
    QTest::newRow("Chinese (the Han fonts draw both full width)") << u"zh"_s;
}

// The password mask "•" and the separator " · " of the counts are drawn narrow in every
// language, measured with the font the widgets draw with after the language is switched to.
void TestTheme::bulletsAndSeparatorsStayNarrow() {
    QFETCH(QString, language);
    wrapPlatformDesign(*qApp, buildAppTheme(QLocale(u"ko"_s)));
    PasswordField password(nullptr);
    QLabel counts;
    useLatinPunctuation(&counts);
    wrapPlatformDesign(*qApp, buildAppTheme(QLocale(language)));

    const QFontMetricsF mask(password.lineEdit()->font());
    const QFontMetricsF separator(counts.font());
    const qreal ideograph = mask.horizontalAdvance(QChar(0x4E2D)); // 中
    QVERIFY(ideograph > 0);
    QVERIFY2(mask.horizontalAdvance(QChar(0x2022)) < 0.7 * ideograph,
             qPrintable(QString::number(mask.horizontalAdvance(QChar(0x2022)))));
    QVERIFY2(separator.horizontalAdvance(QChar(0x00B7)) < 0.7 * ideograph,
             qPrintable(QString::number(separator.horizontalAdvance(QChar(0x00B7)))));
    // The language's own fonts still come right after, in its order.
    const QStringList families = buildAppTheme(QLocale(language)).fontFamilies;
    QCOMPARE(password.lineEdit()->font().families().mid(1, 3), families.mid(0, 3));
    QCOMPARE(counts.font().families().mid(1, 3), families.mid(0, 3));
}

// The screens draw the logo from pixels the build decoded from the asset: they are the asset's
// own, in the format Qt decodes it to, so every screen looks as it did when decoding the PNG.
void TestTheme::logoIsTheAssetsPixels() {
    const QImage asset(QStringLiteral(OSTREL_SOURCE_DIR "/assets/images/logo.png"));
    QVERIFY(!asset.isNull());
    const QImage& logo = brandLogo();
    QCOMPARE(logo.size(), asset.size());
    QCOMPARE(logo.format(), asset.format());
    QVERIFY(logo == asset);
}

QTEST_MAIN(TestTheme)
#include "tst_theme.moc"
