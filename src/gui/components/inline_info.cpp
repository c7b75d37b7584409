/*
 * Lays out a box's icon, title and text in one row and joins the title and text into its
 * accessible name.
 */
#include "components/inline_info.h"

#include "components/ellipsis_label.h"
#include "components/icon_view.h"
#include "components/screen_style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVariant>

namespace ostrel {

InlineInfo::InlineInfo(IconName icon, QWidget* parent)
    : QFrame(parent), m_title(new QLabel(this)), m_text(new EllipsisLabel(this)) {
    setObjectName(QStringLiteral("inlineInfo"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(8);
    row->addWidget(new IconView(icon, 18, this));
    setTextStyle(m_title, 13, QFont::Bold);
    setMuted(m_title);
    // Fixed keeps the title at its hinted width; the text's stretch of 1 takes what is left.
    m_title->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    row->addWidget(m_title);
    setTextStyle(m_text, 13, QFont::Bold);
    row->addWidget(m_text, 1);
}

void InlineInfo::setTitle(const QString& title) {
    m_title->setText(title);
}

void InlineInfo::setText(const QString& text) {
    m_text->setText(text);
    // The name is built only here, so call setTitle first; a later title enters it with the next
    // setText.
    setAccessibleName(m_title->text() + QStringLiteral(": ") + text);
}

} // namespace ostrel
