#pragma once

#include "components/icons.h"
#include <QColor>
#include <QWidget>

namespace ostrel {

// One of the set's icons, drawn in a colour (the accent when none is given).
class IconView : public QWidget {
    Q_OBJECT

public:
    IconView(IconName name, int size, QWidget* parent = nullptr);

    void setIcon(IconName name);
    IconName icon() const { return m_name; }
    // An invalid colour paints in the palette's accent.
    void setColor(const QColor& color);

    QSize sizeHint() const override { return {m_size, m_size}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    IconName m_name;
    int m_size;
    QColor m_color;
};

} // namespace ostrel
