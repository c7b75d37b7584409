#pragma once

#include "components/icons.h"
#include <QFrame>

class QLabel;

namespace ostrel {

class EllipsisLabel;

// A tinted box with, in one line, an icon in the accent colour, a grey bold title and a bold
// text that fills the rest of the line and is cut with an ellipsis.
class InlineInfo : public QFrame {
    Q_OBJECT

public:
    explicit InlineInfo(IconName icon, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    void setText(const QString& text);

private:
    QLabel* m_title;
    EllipsisLabel* m_text;
};

} // namespace ostrel
