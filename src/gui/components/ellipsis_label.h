#pragma once

#include <QLabel>

namespace ostrel {

// A label that never grows past its space: the text wraps onto at most maxLines lines (at word
// boundaries, or anywhere inside a long word such as a path) and the last line is cut with an
// ellipsis. With one line, the cut may be at the end, the start or the middle. The accessible
// name and the tooltip (while cut) carry the full text. text() is the whole text. A shrinkable
// label (the window's title) may be laid out down to no width at all; otherwise it keeps room
// for an ellipsis.
class EllipsisLabel : public QLabel {
    Q_OBJECT

public:
    explicit EllipsisLabel(QWidget* parent = nullptr);
    EllipsisLabel(Qt::TextElideMode mode, int maxLines, QWidget* parent = nullptr);

    void setText(const QString& text);
    void setShrinkable(bool shrinkable);

    // True when the text does not fit the label's present width and is shown cut.
    bool isElided() const;
    // The lines as drawn at the present width.
    QStringList displayedLines() const;
    // The lines as drawn, joined by line breaks.
    QString displayedText() const { return displayedLines().join(QLatin1Char('\n')); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return m_maxLines > 1; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Layout {
        QStringList lines;
        bool elided = false;
    };
    Layout layoutFor(int width) const;
    void refreshToolTip();

    Qt::TextElideMode m_mode = Qt::ElideRight;
    int m_maxLines = 1;
    bool m_shrinkable = false;
};

} // namespace ostrel
