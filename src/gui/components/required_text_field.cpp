/*
 * Stacks a required-field label above a line edit and keeps the label text and the edit's
 * accessible name the same.
 */
#include "components/required_text_field.h"

#include "components/line_edit_binding.h"
#include "components/required_input_label.h"

#include <QLineEdit>
#include <QVBoxLayout>

namespace ostrel {

RequiredTextField::RequiredTextField(EditableText* text, QWidget* parent)
    : QWidget(parent), m_label(new RequiredInputLabel({}, this)), m_lineEdit(new QLineEdit(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(m_label);
    layout->addWidget(m_lineEdit);
    // A mnemonic in the label would lead to the edit.
    m_label->setBuddy(m_lineEdit);
    // Without an editable text, as in the password-reset dialog, the line edit alone holds what is
    // typed.
    if (text)
        bindLineEdit(m_lineEdit, text);
}

void RequiredTextField::setLabelText(const QString& labelText, const QString& requiredText) {
    m_label->setLabelText(labelText);
    m_lineEdit->setAccessibleName(labelText);
    m_lineEdit->setAccessibleDescription(requiredText);
}

} // namespace ostrel
