#pragma once

#include <QWidget>

class QLabel;
class QMimeData;
class QVariantAnimation;

namespace ostrel {

class EllipsisLabel;

// A box that files can be dropped on from the desktop, and a button that asks for a file chooser
// from the keyboard (it takes the focus and draws a ring while it has it). Its look follows
// setActive(): thin neutral border, white, upload icon while idle; thicker accent border, tinted,
// "done" icon while files are dragged over it; changes are animated over 160 ms.
class FileDropArea : public QWidget {
    Q_OBJECT

public:
    static constexpr int kHeight = 220;
    static constexpr int kAnimationMs = 160;

    explicit FileDropArea(QWidget* parent = nullptr);

    void setActive(bool active);
    bool isActive() const { return m_active; }
    void setTexts(const QString& message, const QString& path);
    QLabel* messageLabel() const { return m_message; }
    EllipsisLabel* pathLabel() const { return m_path; }
    QVariantAnimation* animation() const { return m_animation; }
    // 0 idle ... 1 active, as drawn now.
    qreal lookProgress() const { return m_progress; }

    // The absolute paths of the local files a drag carries (folders included; the import skips
    // them), or nothing when it carries no local file.
    static QStringList localPaths(const QMimeData* mime);

signals:
    void dragActiveChanged(bool active);
    void filesDropped(const QStringList& paths);
    // Enter, Return or Space with the focus on the area: the keyboard asks to choose files.
    void browseRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    bool m_active = false;
    qreal m_progress = 0;
    QVariantAnimation* m_animation;
    QLabel* m_message;
    EllipsisLabel* m_path;
};

} // namespace ostrel
