#pragma once

#include "components/nav_item.h"

#include <QAbstractButton>

namespace ostrel {

// A navigation entry: its icon and its label in bold. Selected: raised (white, thin border) with
// the icon in the accent colour; otherwise flat with a grey icon. Compact buttons are as wide as
// their content, the others span their row. A press anywhere emits clicked().
class NavButton : public QAbstractButton {
    Q_OBJECT

public:
    NavButton(const NavItem& item, bool compact, QWidget* parent = nullptr);

    const NavItem& item() const { return m_item; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    void setLabel(const QString& label);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    NavItem m_item;
    bool m_compact;
    bool m_selected = false;
};

} // namespace ostrel
