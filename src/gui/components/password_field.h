#pragma once

#include <QIcon>
#include <QWidget>

class QLineEdit;
class QToolButton;

namespace ostrel {

class EditableText;
class RequiredInputLabel;

// A password input under a RequiredInputLabel, bound to an editable text. While its hidden
// flag is set (it starts set) every character shows as "•"; the eye button at the field's end
// flips the flag and changes nothing else. Its tooltip tells what a press does: the "show"
// text while hidden, the "hide" text while shown. Enter in the field emits submitted() with the
// field's text; whoever owns the field decides whether that starts anything.
class PasswordField : public QWidget {
    Q_OBJECT
public:
    explicit PasswordField(EditableText* text, QWidget* parent = nullptr);

    // The label, also the field's accessible name; requiredText (the catalogue's requiredField)
    // tells assistive technology that the field must be filled, in place of the red "*".
    void setLabelText(const QString& labelText, const QString& requiredText);
    void setToggleToolTips(const QString& showText, const QString& hideText);

    bool isTextHidden() const { return m_textHidden; }
    void setTextHidden(bool hidden);

    QLineEdit* lineEdit() const { return m_lineEdit; }
    QToolButton* eyeButton() const { return m_eyeButton; }
    RequiredInputLabel* label() const { return m_label; }

signals:
    void submitted(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void render();
    void placeEyeButton();

    RequiredInputLabel* m_label;
    QLineEdit* m_lineEdit;
    QToolButton* m_eyeButton;
    QIcon m_openEyeIcon;
    QIcon m_crossedEyeIcon;
    QString m_showText;
    QString m_hideText;
    bool m_textHidden = true;
};

} // namespace ostrel
