#include "pages/login_page.h"

#include "components/accessibility.h"
#include "components/brand_logo.h"
#include "components/password_auth_card.h"
#include "home_state.h"
#include "localization/app_locale.h"
#include "localization/app_strings.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>

namespace ostrel {

namespace {

const QColor kMutedText(0x5F, 0x6B, 0x7A);

QLabel* mutedLabel(int pixelSize, QFont::Weight weight, QWidget* parent) {
    auto* label = new QLabel(parent);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, kMutedText);
    label->setPalette(palette);
    label->setAlignment(Qt::AlignHCenter);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// The logo at size x size logical pixels, drawn from the asset at the screen's pixel ratio.
QPixmap logoPixmap(int size, qreal devicePixelRatio) {
    QPixmap pixmap = QPixmap::fromImage(brandLogo());
    if (pixmap.isNull())
        return pixmap;
    const int device = qRound(size * devicePixelRatio);
    pixmap = pixmap.scaled(device, device, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

} // namespace

LoginPage::LoginPage(DesktopHomeState& state, AppLocale& appLocale, QWidget* parent)
    : QWidget(parent), m_state(state), m_appLocale(appLocale), m_scrollArea(new QScrollArea(this)),
      // Every widget is created under the parent it keeps: with the application's style sheet,
      // moving a built subtree to another parent styles all of it again.
      m_column(new QWidget(new QWidget(m_scrollArea->viewport()))), m_logo(new QLabel(m_column)),
      m_tagline(mutedLabel(15, QFont::Bold, m_column)),
      m_card(new PasswordAuthCard(state, appLocale, m_column)),
      m_termsNotice(mutedLabel(12, QFont::Normal, m_column)) {
    setObjectName(QStringLiteral("loginPage"));

    m_logo->setObjectName(QStringLiteral("loginLogo"));
    m_logo->setAccessibleName(QStringLiteral("오스트렐"));
    setAccessibleRole(m_logo, QAccessible::Graphic);
    m_logo->setFixedSize(logoSize, logoSize);
    m_logo->setPixmap(logoPixmap(logoSize, devicePixelRatioF()));

    auto* columnLayout = new QVBoxLayout(m_column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(0);
    columnLayout->addWidget(m_logo, 0, Qt::AlignHCenter);
    columnLayout->addSpacing(14);
    columnLayout->addWidget(m_tagline);
    columnLayout->addSpacing(22);
    columnLayout->addWidget(m_card);
    columnLayout->addSpacing(18);
    columnLayout->addWidget(m_termsNotice);
    m_column->setMaximumWidth(maxColumnWidth);
    m_column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    // The column takes up to 460 and the two stretches share the rest, which centres it; the
    // vertical stretches centre it while the window is high enough and give way to scrolling
    // when it is not.
    QWidget* content = m_column->parentWidget();
    content->setObjectName(QStringLiteral("loginPageContent"));
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    row->addWidget(m_column, 1000);
    row->addStretch(1);
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(24, 32, 24, 32);
    contentLayout->addStretch(1);
    contentLayout->addLayout(row);
    contentLayout->addStretch(1);

    m_scrollArea->setWidget(content);
    m_scrollArea->setWidgetResizable(true);
    m_scrollArea->setFrameShape(QFrame::NoFrame);
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The page's background shows through the scroll area: neither the viewport nor the content
    // fills its own. (Not a style sheet of the scroll area's own: that would polish the whole
    // page a second time at start.)
    m_scrollArea->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_scrollArea);

    connect(&m_state, &DesktopHomeState::changed, this, &LoginPage::render);
    connect(&m_appLocale, &AppLocale::changed, this, &LoginPage::render);
    render();
}

void LoginPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Whenever the sign-in screen appears (at start, after sign-out), typing goes into the form:
    // the focus is set before the window is activated, which then gives it to the field.
    if (!event->spontaneous())
        m_card->focusFirstField();
}

void LoginPage::render() {
    const AppStrings strings = AppStrings::of(m_appLocale);
    m_tagline->setText(strings.loginTagline());
    m_termsNotice->setText(strings.termsNotice());
}

} // namespace ostrel
