#pragma once

#include <QLabel>

namespace ostrel {

// A field label with the required mark: the label text in the usual label style, followed
// directly by " *" in bold red. The accessible name is the label text alone.
class RequiredInputLabel : public QLabel {
    Q_OBJECT
public:
    explicit RequiredInputLabel(const QString& labelText = {}, QWidget* parent = nullptr);

    const QString& labelText() const { return m_labelText; }
    void setLabelText(const QString& labelText);

    // The colour of the required mark.
    static QColor markColor();

private:
    QString m_labelText;
};

} // namespace ostrel
