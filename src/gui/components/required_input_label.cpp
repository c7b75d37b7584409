#include "components/required_input_label.h"

namespace ostrel {

RequiredInputLabel::RequiredInputLabel(const QString& labelText, QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::RichText);
    setTextInteractionFlags(Qt::NoTextInteraction);
    QFont labelFont = font();
    labelFont.setPixelSize(13);
    labelFont.setWeight(QFont::Medium);
    setFont(labelFont);
    setLabelText(labelText);
}

void RequiredInputLabel::setLabelText(const QString& labelText) {
    m_labelText = labelText;
    // The label is escaped: a catalogue text is shown as it is, never read as markup.
    setText(labelText.toHtmlEscaped() +
            QStringLiteral("<span style=\"color:%1; font-weight:700; white-space:pre;\"> *</span>")
                .arg(markColor().name()));
    setAccessibleName(labelText);
}

QColor RequiredInputLabel::markColor() {
    return QColor(0xD3, 0x2F, 0x2F);
}

} // namespace ostrel
