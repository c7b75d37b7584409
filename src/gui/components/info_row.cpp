/*
 * Lays out a caption and its value side by side, the caption at a fixed width so that the values
 * of stacked rows line up. Both texts wrap and are aligned to the top, so a long value grows
 * downwards beside its caption.
 */
#include "components/info_row.h"

#include "components/screen_style.h"

#include <QHBoxLayout>
#include <QLabel>

namespace ostrel {

namespace {
constexpr int kInfoLabelWidth = 88;
} // namespace

InfoRow::InfoRow(QWidget* parent)
    : QWidget(parent), m_label(new QLabel(this)), m_value(new QLabel(this)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    m_label->setFixedWidth(kInfoLabelWidth);
    m_label->setWordWrap(true);
    setTextStyle(m_label, 13, QFont::Bold);
    setMuted(m_label);
    m_value->setWordWrap(true);
    // The value can be selected and copied with mouse or keyboard; the caption cannot.
    m_value->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setTextStyle(m_value, 13, QFont::DemiBold);
    row->addWidget(m_label, 0, Qt::AlignTop);
    row->addWidget(m_value, 1, Qt::AlignTop);
}

void InfoRow::setLabel(const QString& label) {
    m_label->setText(label);
    // The caption also names the value label, so a screen reader that lands on the value can tell
    // what it belongs to.
    m_value->setAccessibleName(label);
}

void InfoRow::setValue(const QString& value) {
    m_value->setText(value);
    m_value->setAccessibleDescription(value);
}

} // namespace ostrel
