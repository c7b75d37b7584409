#pragma once

#include <QAbstractButton>

namespace ostrel {

// The reload button of the tree header: a refresh icon, or a turning progress ring while the
// groups load.
class GroupReloadButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit GroupReloadButton(QWidget* parent = nullptr);

    void setLoading(bool loading);
    bool isLoading() const { return m_loading; }
    QSize sizeHint() const override { return {28, 28}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    bool m_loading = false;
    int m_timer = 0;
    int m_angle = 0;
};

} // namespace ostrel
