#pragma once

#include "components/icons.h"
#include <QFrame>

class QLabel;

namespace ostrel {

// A card with a thin border and no shadow. Its first line holds the icon in the accent colour,
// the title in large bold text and, when given, a trailing part that fills the rest of the
// line; below comes the body at the card's full width.
class Panel : public QFrame {
    Q_OBJECT

public:
    Panel(IconName icon, QWidget* body, QWidget* trailing = nullptr, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    QString title() const;
    QLabel* titleLabel() const { return m_title; }
    QWidget* body() const { return m_body; }
    QWidget* trailing() const { return m_trailing; }

private:
    QLabel* m_title;
    QWidget* m_body;
    QWidget* m_trailing;
};

} // namespace ostrel
