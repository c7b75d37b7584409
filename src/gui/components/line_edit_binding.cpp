#include "components/line_edit_binding.h"

#include "editable_text.h"

#include <QLineEdit>

namespace ostrel {

void bindLineEdit(QLineEdit* lineEdit, EditableText* text) {
    if (!lineEdit || !text)
        return;
    lineEdit->setText(text->text());
    // Both connections name the other side as context, so they end when either object dies.
    // textChanged, not textEdited: text that assistive technology sets (AT-SPI's editable text)
    // arrives through setText and must reach the form like typed text. The way back is a no-op
    // for an equal text.
    QObject::connect(lineEdit, &QLineEdit::textChanged, text,
                     [text](const QString& value) { text->setText(value); });
    QObject::connect(text, &EditableText::textChanged, lineEdit, [lineEdit](const QString& value) {
        if (lineEdit->text() != value)
            lineEdit->setText(value);
    });
}

} // namespace ostrel
