#pragma once

#include "components/required_text_field.h"

#include <QIcon>

class QToolButton;

namespace ostrel {

// A password input under a RequiredInputLabel, bound to an editable text. While its hidden
// flag is set (it starts set) every character shows as "•"; the eye button at the field's end
// flips the flag and changes nothing else. Its tooltip tells what a press does: the "show"
// text while hidden, the "hide" text while shown. Enter in the field emits submitted() with the
// field's text; whoever owns the field decides whether that starts anything.
class PasswordField : public RequiredTextField {
    Q_OBJECT
public:
    explicit PasswordField(EditableText* text, QWidget* parent = nullptr);

    void setToggleToolTips(const QString& showText, const QString& hideText);

    void setTextHidden(bool hidden);

    QToolButton* eyeButton() const { return m_eyeButton; }

signals:
    void submitted(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void render();
    void placeEyeButton();

    QToolButton* m_eyeButton;
    QIcon m_openEyeIcon;
    QIcon m_crossedEyeIcon;
    QString m_showText;
    QString m_hideText;
    bool m_textHidden = true;
};

} // namespace ostrel
