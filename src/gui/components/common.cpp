/*
 * Holds the shared look of the screens and the small widgets built from it. ScreenColors turns a
 * QPalette into named colours, which screenStyleSheet() puts into rules and IconView reads again
 * at each paint. The rules find their targets by object name or by the tone property, so the names
 * set in the constructors here, such as inlineInfo and storageSummaryRow, must stay equal to the
 * selectors. The composite widgets lay out their parts once in the constructor and their setters
 * change texts; only StorageSummaryRow builds children later.
 */
#include "components/common.h"
#include "theme.h"

#include "components/ellipsis_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QVBoxLayout>
#include <QVariant>

namespace ostrel {

namespace {

constexpr int kPanelPadding = 18;
constexpr int kPanelTitleSize = 17;
constexpr int kInfoLabelWidth = 88;

QString css(const QColor& color) {
    return styleSheetColor(color);
}

// A colour mixed over white, so secondary texts stay opaque grey on any surface.
QColor overWhite(const QColor& color) {
    // Each channel becomes c * a + (1 - a), and the result has full alpha. Black at alpha 0.6
    // gives 0.4 per channel, a mid grey; alpha 1 keeps the colour and alpha 0 gives white.
    const qreal a = color.alphaF();
    return QColor::fromRgbF(float(color.redF() * a + (1 - a)), float(color.greenF() * a + (1 - a)),
                            float(color.blueF() * a + (1 - a)));
}

} // namespace

// Roles read without a group use the palette's current colour group, while disabled names the
// Disabled group itself, so an enabled widget can ask for that colour too. Only muted and disabled
// are mixed over white; the other colours keep the alpha the theme gave them.
ScreenColors ScreenColors::fromPalette(const QPalette& palette) {
    ScreenColors colors;
    colors.accent = palette.color(QPalette::Highlight);
    colors.secondary = palette.color(QPalette::LinkVisited);
    colors.text = palette.color(QPalette::Text);
    colors.muted = overWhite(palette.color(QPalette::PlaceholderText));
    colors.border = palette.color(QPalette::Mid);
    colors.tint = palette.color(QPalette::AlternateBase);
    colors.surface = palette.color(QPalette::Base);
    colors.disabled = overWhite(palette.color(QPalette::Disabled, QPalette::Text));
    return colors;
}

// The palette is read at the call, so a caller that asks again at each paint follows a change of
// theme without being told.
ScreenColors ScreenColors::of(const QWidget* widget) {
    return fromPalette(widget->palette());
}

QString screenStyleSheet(const QPalette& palette) {
    const ScreenColors c = ScreenColors::fromPalette(palette);
    // The places are numbered by the order of arg() below: %1 muted, %2 tint, %3 border, %4
    // surface, %5 accent, %6 text. A new colour must be added in both. The sheet holds the colours
    // as fixed text, so it has to be built again when the palette changes.
    QString sheet = QStringLiteral(R"(
QLabel[tone="muted"] { color: %1; }
QScrollArea#railScroll, QScrollArea#activityLogList,
QScrollArea#railScroll > QWidget#qt_scrollarea_viewport,
QScrollArea#activityLogList > QWidget#qt_scrollarea_viewport,
QWidget#railScrollContent, QWidget#activityLogContent {
    background: transparent;
}
QFrame#storageSummaryRow {
    background: %2;
    border: 1px solid %3;
    border-radius: 8px;
}
QFrame#summaryDivider, QFrame#railDivider, QFrame#logDivider {
    background: %3;
    border: none;
}
QFrame#inlineInfo {
    background: %2;
    border: none;
    border-radius: 8px;
}
QListView#localFileList {
    background: %4;
    border: 1px solid %3;
    border-radius: 8px;
    outline: 0;
}
QListView#localFileList:focus {
    border: 1px solid %5;
}
QProgressBar#syncProgress {
    background: %2;
    border: none;
    border-radius: 3px;
    min-height: 6px;
    max-height: 6px;
}
QProgressBar#syncProgress::chunk {
    background: %5;
    border-radius: 3px;
}
QLineEdit#pathField, QLineEdit#pathField:focus {
    background: transparent;
    border: none;
    padding: 0px;
    color: %6;
}
QLineEdit#pathField:focus {
    background: %2;
}
)")
                        .arg(css(c.muted), css(c.tint), css(c.border), css(c.surface),
                             css(c.accent), css(c.text));
    return sheet;
}

void setTextStyle(QWidget* widget, int pixelSize, QFont::Weight weight) {
    // A fresh QFont carries only the two attributes set here, so the family is still inherited;
    // any other attribute set earlier on the widget, such as italic, is dropped.
    QFont font;
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    widget->setFont(font);
}

void setMuted(QWidget* widget) {
    // The grey comes from the tone rule of screenStyleSheet(), so it needs that sheet in force and
    // a QLabel. Property selectors are evaluated when the widget is polished, so set this before
    // the widget is shown, as the constructors here do.
    widget->setProperty("tone", QStringLiteral("muted"));
}

IconView::IconView(IconName name, int size, QWidget* parent)
    : QWidget(parent), m_name(name), m_size(size) {
    setFixedSize(size, size);
    // Presses pass through to the widget underneath, so an icon inside a clickable parent does not
    // swallow them.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void IconView::setIcon(IconName name) {
    if (name != m_name) {
        m_name = name;
        update();
    }
}

void IconView::setColor(const QColor& color) {
    if (color != m_color) {
        m_color = color;
        update();
    }
}

void IconView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // m_color starts invalid, which selects the accent; the accent is looked up here rather than
    // stored, so the icon takes the new one after a change of palette.
    const QColor color = m_color.isValid() ? m_color : ScreenColors::of(this).accent;
    paintIcon(painter, QRectF(rect()), m_name, color);
}

// The panel takes over body and trailing, either of which may be null; being its children, they
// are deleted with it.
Panel::Panel(IconName icon, QWidget* body, QWidget* trailing, QWidget* parent)
    : QFrame(parent), m_title(new QLabel(this)), m_body(body), m_trailing(trailing) {
    setProperty("card", true);
    setObjectName(QStringLiteral("panel"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kPanelPadding, kPanelPadding - 2, kPanelPadding, kPanelPadding);
    column->setSpacing(14);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    auto* iconView = new IconView(icon, 22, this);
    header->addWidget(iconView, 0, Qt::AlignTop);
    setTextStyle(m_title, kPanelTitleSize, QFont::Bold);
    // The title keeps exactly the size of its text; the spare width goes to the trailing part or,
    // without one, to the stretch.
    m_title->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    header->addWidget(m_title, 0, Qt::AlignTop);
    if (m_trailing) {
        m_trailing->setParent(this);
        header->addSpacing(8);
        header->addWidget(m_trailing, 1);
    } else {
        header->addStretch(1);
    }
    column->addLayout(header);
    if (m_body) {
        m_body->setParent(this);
        column->addWidget(m_body);
    }
}

void Panel::setTitle(const QString& title) {
    m_title->setText(title);
    setAccessibleName(title);
}

QString Panel::title() const {
    return m_title->text();
}

InfoRow::InfoRow(QWidget* parent)
    : QWidget(parent), m_label(new QLabel(this)), m_value(new QLabel(this)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    // The fixed column lines up the values of rows placed under each other; a label wider than
    // this wraps instead of pushing its value aside.
    m_label->setFixedWidth(kInfoLabelWidth);
    m_label->setWordWrap(true);
    setTextStyle(m_label, 13, QFont::Bold);
    setMuted(m_label);
    m_value->setWordWrap(true);
    m_value->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setTextStyle(m_value, 13, QFont::DemiBold);
    row->addWidget(m_label, 0, Qt::AlignTop);
    row->addWidget(m_value, 1, Qt::AlignTop);
}

void InfoRow::setLabel(const QString& label) {
    m_label->setText(label);
    // Names the value after its label, so that a screen reader on the selectable value can tell
    // which figure it is.
    m_value->setAccessibleName(label);
}

void InfoRow::setValue(const QString& value) {
    m_value->setText(value);
    m_value->setAccessibleDescription(value);
}

InlineInfo::InlineInfo(IconName icon, QWidget* parent)
    : QFrame(parent), m_title(new QLabel(this)), m_text(new EllipsisLabel(this)) {
    setObjectName(QStringLiteral("inlineInfo"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(8);
    row->addWidget(new IconView(icon, 18, this));
    setTextStyle(m_title, 13, QFont::Bold);
    setMuted(m_title);
    m_title->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    row->addWidget(m_title);
    setTextStyle(m_text, 13, QFont::Bold);
    row->addWidget(m_text, 1);
}

void InlineInfo::setTitle(const QString& title) {
    m_title->setText(title);
}

void InlineInfo::setText(const QString& text) {
    m_text->setText(text);
    // The accessible name takes the title as it is now, so call setTitle() first, and setText()
    // again after a change of title.
    setAccessibleName(m_title->text() + QStringLiteral(": ") + text);
}

StorageSummaryCell::StorageSummaryCell(QWidget* parent)
    : QWidget(parent), m_label(new EllipsisLabel(this)), m_value(new EllipsisLabel(this)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 10, 14, 10);
    column->setSpacing(3);
    setTextStyle(m_label, 12, QFont::Medium);
    setMuted(m_label);
    setTextStyle(m_value, 14, QFont::Bold);
    column->addWidget(m_label);
    column->addWidget(m_value);
}

void StorageSummaryCell::setItem(const StorageSummaryItem& item) {
    m_label->setText(item.label);
    m_value->setText(item.value);
    setAccessibleName(item.label + QStringLiteral(": ") + item.value);
}

StorageSummaryRow::StorageSummaryRow(QWidget* parent)
    : QFrame(parent), m_layout(new QHBoxLayout(this)) {
    setObjectName(QStringLiteral("storageSummaryRow"));
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
}

// A change in the number of items rebuilds the row: n items need n cells and n - 1 dividers, so 3
// items get 2 dividers. An empty list leaves an empty frame. Pointers taken from cells() are
// invalid after a rebuild.
void StorageSummaryRow::setItems(const QList<StorageSummaryItem>& items) {
    if (items.size() != m_cells.size()) {
        // Deleting a widget also takes it out of its layout, so only the two lists are left to
        // clear before they are filled again.
        qDeleteAll(m_cells);
        qDeleteAll(m_dividers);
        m_cells.clear();
        m_dividers.clear();
        for (qsizetype index = 0; index < items.size(); ++index) {
            if (index > 0) {
                auto* divider = new QFrame(this);
                divider->setObjectName(QStringLiteral("summaryDivider"));
                divider->setFixedSize(1, 28);
                m_layout->addWidget(divider, 0, Qt::AlignVCenter);
                m_dividers.append(divider);
            }
            auto* cell = new StorageSummaryCell(this);
            // Ignored drops the text width from the calculation, so that the equal stretch of 1
            // gives equal cells; with the size hints in play, a long value would widen its own
            // cell.
            cell->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            m_layout->addWidget(cell, 1);
            m_cells.append(cell);
        }
    }
    // Runs with or without a rebuild; by now both lists have the same length.
    for (qsizetype index = 0; index < items.size(); ++index) {
        m_cells.at(index)->setItem(items.at(index));
    }
}

} // namespace ostrel
