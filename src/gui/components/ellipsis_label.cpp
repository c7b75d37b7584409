/*
 * Draws the label's text itself, cut to the space available, while QLabel keeps the full string.
 * Line breaking happens in one function, which painting, the cut test, the height for a width and
 * the tooltip go through, so they agree for a given width. Its result is not cached, and the
 * tooltip is refreshed after changes of text, size or font because each can change whether the
 * text is cut.
 */
#include "components/ellipsis_label.h"

#include <QEvent>
#include <QPainter>
#include <QTextLayout>

namespace ostrel {

EllipsisLabel::EllipsisLabel(QWidget* parent) : EllipsisLabel(Qt::ElideRight, 1, parent) {}

EllipsisLabel::EllipsisLabel(Qt::TextElideMode mode, int maxLines, QWidget* parent)
    : QLabel(parent), m_mode(mode), m_maxLines(qMax(1, maxLines)) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    if (m_maxLines > 1) {
        QSizePolicy policy = sizePolicy();
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
}

// This hides QLabel's non-virtual setter, so a call through a QLabel pointer would skip the
// accessible name and the tooltip.
void EllipsisLabel::setText(const QString& text) {
    if (text == QLabel::text()) {
        return;
    }
    QLabel::setText(text);
    setAccessibleName(text);
    refreshToolTip();
    updateGeometry();
    update();
}

void EllipsisLabel::setShrinkable(bool shrinkable) {
    m_shrinkable = shrinkable;
    updateGeometry();
}

EllipsisLabel::Layout EllipsisLabel::layoutFor(int width) const {
    Layout result;
    const QString full = text();
    const QFontMetrics metrics(font());
    if (full.isEmpty() || width <= 0) {
        // One empty line is still returned, so callers have a line to measure. It counts as cut
        // only if there was text to show.
        result.lines.append(QString());
        result.elided = !full.isEmpty();
        return result;
    }
    if (m_maxLines == 1) {
        const QString single = QString(full).replace(QLatin1Char('\n'), QLatin1Char(' '));
        const QString shown = metrics.elidedText(single, m_mode, width);
        result.lines.append(shown);
        // The comparison is with the flattened text, so replacing a line break by a space does not
        // count as a cut.
        result.elided = shown != single;
        return result;
    }
    QTextLayout layout(full, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (int index = 0; index < m_maxLines; ++index) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) {
            break;
        }
        line.setLineWidth(width);
        const int start = line.textStart();
        const int end = start + line.textLength();
        if (index == m_maxLines - 1 && end < full.size()) {
            // The last allowed line takes all the remaining text, not just its wrapped part: that
            // part fits the width by itself and would get no ellipsis. The cut is at the end here,
            // whatever m_mode says.
            const QString rest = full.mid(start).replace(QLatin1Char('\n'), QLatin1Char(' '));
            result.lines.append(metrics.elidedText(rest, Qt::ElideRight, width));
            result.elided = true;
            break;
        }
        // Trimming drops the space at which the line was wrapped, which would otherwise shift
        // centred or right-aligned text.
        result.lines.append(full.mid(start, end - start).trimmed());
    }
    layout.endLayout();
    return result;
}

bool EllipsisLabel::isElided() const {
    return layoutFor(contentsRect().width()).elided;
}

QStringList EllipsisLabel::displayedLines() const {
    return layoutFor(contentsRect().width()).lines;
}

QSize EllipsisLabel::sizeHint() const {
    const QFontMetrics metrics(font());
    const QMargins margins = contentsMargins();
    int width = 0;
    for (const QString& line : text().split(QLatin1Char('\n'))) {
        width = qMax(width, metrics.horizontalAdvance(line));
    }
    // Only explicit line breaks count here. A long text without any hints at one line, and
    // heightForWidth supplies the wrapped height.
    const int lines =
        m_maxLines > 1 ? qMin(m_maxLines, int(text().count(QLatin1Char('\n'))) + 1) : 1;
    return {width + margins.left() + margins.right() + 1,
            lines * metrics.height() + margins.top() + margins.bottom()};
}

QSize EllipsisLabel::minimumSizeHint() const {
    const QFontMetrics metrics(font());
    const QMargins margins = contentsMargins();
    const int height = metrics.height() + margins.top() + margins.bottom();
    if (m_shrinkable) {
        return {0, height};
    }
    return {metrics.horizontalAdvance(QStringLiteral("…")) * 2 + margins.left() + margins.right(),
            height};
}

int EllipsisLabel::heightForWidth(int width) const {
    const QMargins margins = contentsMargins();
    // The given width includes the margins, but the layout works on the contents. With margins of
    // 4 on every side, a width of 200 wraps at 192, and three lines of 16 give 48 + 8 = 56.
    const int lines = int(layoutFor(width - margins.left() - margins.right()).lines.size());
    return qMax(1, lines) * QFontMetrics(font()).height() + margins.top() + margins.bottom();
}

void EllipsisLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    drawFrame(&painter);
    const QRect area = contentsRect();
    const QFontMetrics metrics(font());
    const QStringList lines = layoutFor(area.width()).lines;
    const int lineHeight = metrics.height();
    const int blockHeight = int(lines.size()) * lineHeight;
    int top = area.top();
    if (alignment() & Qt::AlignVCenter) {
        // Two lines of 16 in an area 60 high start (60 - 32) / 2 = 14 below its top.
        top += (area.height() - blockHeight) / 2;
    } else if (alignment() & Qt::AlignBottom) {
        top += area.height() - blockHeight;
    }
    // An enabled label uses the active colours even while its window is inactive.
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    painter.setFont(font());
    const Qt::Alignment horizontal = alignment() & Qt::AlignHorizontal_Mask;
    for (const QString& line : lines) {
        const QRect lineRect(area.left(), top, area.width(), lineHeight);
        painter.drawText(lineRect, int(horizontal | Qt::AlignVCenter) | Qt::TextSingleLine, line);
        top += lineHeight;
    }
}

void EllipsisLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    refreshToolTip();
}

void EllipsisLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        updateGeometry();
        refreshToolTip();
    }
}

void EllipsisLabel::refreshToolTip() {
    setToolTip(isElided() ? text() : QString());
}

} // namespace ostrel
