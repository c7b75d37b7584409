#pragma once

class QLineEdit;

namespace ostrel {

class EditableText;

// Binds a line edit to an editable text of the home state in both directions: typing sets the
// text, and a text set by code shows in the field. The field takes the text's current value at
// once. When the text is released (the home state's disposal) the binding ends by itself.
void bindLineEdit(QLineEdit* lineEdit, EditableText* text);

} // namespace ostrel
