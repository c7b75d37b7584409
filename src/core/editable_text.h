#pragma once

#include <QObject>
#include <QString>

namespace ostrel {

// The model of a single-line text field: a current text that typing and code both set.
// Text fields on the screens bind to it in both directions.
class EditableText : public QObject {
    Q_OBJECT
public:
    explicit EditableText(QString text = {}, QObject* parent = nullptr)
        : QObject(parent), m_text(std::move(text)) {}
    const QString& text() const { return m_text; }
    void setText(const QString& text) {
        if (text == m_text)
            return;
        m_text = text;
        emit textChanged(m_text);
    }

signals:
    void textChanged(const QString& text);

private:
    QString m_text;
};

} // namespace ostrel
