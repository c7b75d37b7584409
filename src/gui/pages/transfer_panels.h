#pragma once

#include <QWidget>

class QBoxLayout;

namespace ostrel {

// The panels lay side by side from an available width of 980, stacked below.
class TransferPanels : public QWidget {
    Q_OBJECT

public:
    static constexpr int kSideBySideWidth = 980;

    TransferPanels(QWidget* first, QWidget* second, QWidget* parent = nullptr);
    bool isSideBySide() const { return m_sideBySide; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void arrange(int width);

    QBoxLayout* m_layout;
    QWidget* m_first;
    QWidget* m_second;
    bool m_sideBySide = false;
};

} // namespace ostrel
