#pragma once

#include <QList>
#include <QWidget>

namespace ostrel {

class AppStrings;
class BrandMark;
class NavButton;

// The navigation of the narrow layout: one horizontally scrollable row with the brand mark and
// the compact navigation buttons.
class DesktopNavBar : public QWidget {
    Q_OBJECT

public:
    explicit DesktopNavBar(QWidget* parent = nullptr);

    void setSelectedSection(int index);
    void retranslate(const AppStrings& strings);

    BrandMark* brandMark() const { return m_brand; }
    const QList<NavButton*>& buttons() const { return m_buttons; }

signals:
    void sectionSelected(int index);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    BrandMark* m_brand;
    QList<NavButton*> m_buttons;
};

} // namespace ostrel
