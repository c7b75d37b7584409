#pragma once

#include <QWidget>

class QLineEdit;

namespace ostrel {

class EditableText;
class RequiredInputLabel;

// A single-line input under a RequiredInputLabel, the label and field of every form of the
// client. When given an editable text, the field is bound to it in both directions.
class RequiredTextField : public QWidget {
    Q_OBJECT
public:
    explicit RequiredTextField(EditableText* text = nullptr, QWidget* parent = nullptr);

    // The label, also the field's accessible name; requiredText (the catalogue's requiredField)
    // tells assistive technology that the field must be filled, in place of the red "*".
    void setLabelText(const QString& labelText, const QString& requiredText);
    QLineEdit* lineEdit() const { return m_lineEdit; }
    RequiredInputLabel* label() const { return m_label; }

private:
    RequiredInputLabel* m_label;
    QLineEdit* m_lineEdit;
};

} // namespace ostrel
