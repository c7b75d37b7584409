#pragma once

#include "components/icons.h"

#include <QColor>
#include <QFrame>
#include <QList>
#include <QString>

class QLabel;
class QHBoxLayout;
class QPalette;
class QVBoxLayout;

namespace ostrel {

class EllipsisLabel;

// The colours the screens paint with, read from the theme's palette: accent (Highlight), text,
// muted grey for secondary lines, the outline, the tint of selected rows and info boxes, the
// surface, and the colour of disabled content.
struct ScreenColors {
    QColor accent;
    QColor secondary;
    QColor text;
    QColor muted;
    QColor border;
    QColor tint;
    QColor surface;
    QColor disabled;

    static ScreenColors fromPalette(const QPalette& palette);
    static ScreenColors of(const QWidget* widget);
};

// The style sheet rules of the signed-in screens (panels, rows, lists, progress, focus looks),
// built from the theme's palette; the page shell applies it on top of the application's.
QString screenStyleSheet(const QPalette& palette);

// Sets a widget's text size (pixels) and weight; the font family stays the locale's.
void setTextStyle(QWidget* widget, int pixelSize, QFont::Weight weight = QFont::Normal);

// Marks a label as secondary text (grey).
void setMuted(QWidget* widget);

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

// A label in a grey bold column 88 wide, then the value as selectable text filling the rest of
// the line; both start at the top.
class InfoRow : public QWidget {
    Q_OBJECT

public:
    explicit InfoRow(QWidget* parent = nullptr);

    void setLabel(const QString& label);
    void setValue(const QString& value);
    QLabel* labelWidget() const { return m_label; }
    QLabel* valueWidget() const { return m_value; }

private:
    QLabel* m_label;
    QLabel* m_value;
};

// A tinted box with, in one line, an icon in the accent colour, a grey bold title and a bold
// text that fills the rest of the line and is cut with an ellipsis.
class InlineInfo : public QFrame {
    Q_OBJECT

public:
    explicit InlineInfo(IconName icon, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    void setText(const QString& text);
    QLabel* titleLabel() const { return m_title; }
    EllipsisLabel* textLabel() const { return m_text; }

private:
    QLabel* m_title;
    EllipsisLabel* m_text;
};

// One figure of a storage summary: a label and its value.
struct StorageSummaryItem {
    QString label;
    QString value;
    bool operator==(const StorageSummaryItem&) const = default;
};

// The item's label (small, grey, one line) above its value (bold, one line), both cut with an
// ellipsis.
class StorageSummaryCell : public QWidget {
    Q_OBJECT

public:
    explicit StorageSummaryCell(QWidget* parent = nullptr);

    void setItem(const StorageSummaryItem& item);
    EllipsisLabel* labelWidget() const { return m_label; }
    EllipsisLabel* valueWidget() const { return m_value; }

private:
    EllipsisLabel* m_label;
    EllipsisLabel* m_value;
};

// A light framed box with the items side by side as cells of equal width and a short vertical
// divider between neighbouring cells.
class StorageSummaryRow : public QFrame {
    Q_OBJECT

public:
    explicit StorageSummaryRow(QWidget* parent = nullptr);

    // Shows the items; cells are kept when the number of items stays the same.
    void setItems(const QList<StorageSummaryItem>& items);
    QList<StorageSummaryCell*> cells() const { return m_cells; }

private:
    QHBoxLayout* m_layout;
    QList<StorageSummaryCell*> m_cells;
    QList<QWidget*> m_dividers;
};

} // namespace ostrel
