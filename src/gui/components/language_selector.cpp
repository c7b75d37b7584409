#include "components/language_selector.h"

#include "localization/app_locale.h"
#include "localization/app_strings.h"

#include <QComboBox>
#include <QCoro/QCoroTask>
#include <QHBoxLayout>

namespace ostrel {

namespace {
constexpr int selectorWidth = 136;
constexpr int selectorHeight = 32;
} // namespace

LanguageSelector::LanguageSelector(AppLocale& appLocale, Preferences& preferences, QWidget* parent)
    : QFrame(parent), m_appLocale(appLocale), m_preferences(preferences),
      m_comboBox(new QComboBox(this)) {
    setObjectName(QStringLiteral("languageSelector"));
    setFixedSize(selectorWidth, selectorHeight);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_comboBox);
    for (const LanguageMenuEntry& entry : languageMenuEntries()) {
        m_comboBox->addItem(entry.label, entry.code);
    }
    // All entries at once: the theme also makes the popup a list that opens below the box
    // (combobox-popup: 0), since a popup laid over the current entry, as some styles place it,
    // has too little room at the top of the screen and scrolls.
    m_comboBox->setMaxVisibleItems(m_comboBox->count());

    // activated fires only for the user's choice, not when refresh() selects an entry.
    connect(m_comboBox, &QComboBox::activated, this, &LanguageSelector::choose);
    connect(&m_appLocale, &AppLocale::changed, this, &LanguageSelector::refresh);
    refresh();
}

void LanguageSelector::refresh() {
    const QLocale current = m_appLocale.locale().value_or(m_appLocale.effectiveLocale());
    const std::optional<QLocale> supported = localeFromLanguageCode(languageCode(current));
    const QString code = supported ? languageCode(*supported) : QStringLiteral("ko");
    m_comboBox->setCurrentIndex(m_comboBox->findData(code));

    const QString hint = AppStrings::of(m_appLocale).language();
    m_comboBox->setToolTip(hint);
    m_comboBox->setAccessibleName(hint);
}

void LanguageSelector::choose(int index) {
    const std::optional<QLocale> locale =
        localeFromLanguageCode(m_comboBox->itemData(index).toString());
    if (!locale) {
        return;
    }
    // Not awaited: the locale changes before the first suspension, and storing it goes on in
    // the background. The task holds no reference to this widget.
    QCoro::connect(setAppLocale(m_appLocale, m_preferences, *locale), this, [] {});
}

} // namespace ostrel
