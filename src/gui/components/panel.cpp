/*
 * Lays out a card around a body and an optional trailing widget supplied by the caller. Both are
 * reparented to the card, so they are deleted with it, and either may be null. The title is empty
 * until setTitle fills it, which also names the card for assistive tools.
 */
#include "components/panel.h"

#include "components/icon_view.h"
#include "components/screen_style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace ostrel {

namespace {
constexpr int kPanelPadding = 18;
constexpr int kPanelTitleSize = 17;
} // namespace

Panel::Panel(IconName icon, QWidget* body, QWidget* trailing, QWidget* parent)
    : QFrame(parent), m_title(new QLabel(this)), m_body(body), m_trailing(trailing) {
    setProperty("card", true);
    setObjectName(QStringLiteral("panel"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kPanelPadding, kPanelPadding - 2, kPanelPadding, kPanelPadding);
    column->setSpacing(14);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    auto* iconView = new IconView(icon, 22, this);
    header->addWidget(iconView, 0, Qt::AlignTop);
    setTextStyle(m_title, kPanelTitleSize, QFont::Bold);
    // Keeps the label at the size of its text, so spare width goes to the part after it.
    m_title->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    header->addWidget(m_title, 0, Qt::AlignTop);
    if (m_trailing) {
        m_trailing->setParent(this);
        header->addSpacing(8);
        header->addWidget(m_trailing, 1);
    } else {
        // Takes the spare width in place of the trailing widget, holding icon and title at the
        // left.
        header->addStretch(1);
    }
    column->addLayout(header);
    if (m_body) {
        m_body->setParent(this);
        column->addWidget(m_body);
    }
}

void Panel::setTitle(const QString& title) {
    m_title->setText(title);
    setAccessibleName(title);
}

QString Panel::title() const {
    return m_title->text();
}

} // namespace ostrel
