/*
 * Paints one file row straight from the model's roles, back to front: background, focus ring,
 * check box or icon, texts, divider. The layout closes in from both ends, with the lead at the
 * left and the measured size at the right, and the path and subtitle share what remains. The
 * painter's state is saved first and restored last, so nothing leaks into the next row.
 */
#include "pages/local_file_delegate.h"

#include "components/icons.h"
#include "components/latin_punctuation.h"
#include "components/screen_style.h"
#include "pages/local_file_list_model.h"

#include <QPainter>

namespace ostrel {

namespace {
constexpr int kRowPadding = 12;
constexpr int kLeadSize = 18;
constexpr int kLeadGap = 12;
} // namespace

// Centres the box vertically: a row at 0, 0 with height 50 gives x = 12, y = (50 - 18) / 2 = 16
// and a side of 18.
QRect LocalFileDelegate::checkBoxRect(const QRect& row) {
    return {row.left() + kRowPadding, row.top() + (row.height() - kLeadSize) / 2, kLeadSize,
            kLeadSize};
}

void LocalFileDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    const QWidget* view = option.widget;
    const ScreenColors colors =
        view ? ScreenColors::of(view) : ScreenColors::fromPalette(option.palette);
    // The cast gives null for a model of another type, such as a proxy; the row is then drawn as
    // interactive.
    const auto* model = qobject_cast<const LocalFileListModel*>(index.model());
    const bool own = index.data(LocalFileListModel::OwnRole).toBool();
    const bool selected = index.data(LocalFileListModel::SelectedRole).toBool();
    const bool interactive = model ? model->isInteractive() : true;
    const QRect row = option.rect;

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // Selection wins over hover, and rows that are not own get neither, since they cannot be
    // toggled.
    if (own && selected) {
        QColor tint = colors.tint;
        painter->fillRect(row, tint);
    } else if (own && interactive && (option.state & QStyle::State_MouseOver)) {
        QColor hover = colors.tint;
        hover.setAlphaF(0.55f);
        painter->fillRect(row, hover);
    }
    if ((option.state & QStyle::State_HasFocus) && view && view->hasFocus()) {
        painter->setPen(QPen(colors.accent, 1.5));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(QRectF(row).adjusted(2, 2, -2, -2), 6, 6);
    }

    const QRect lead = checkBoxRect(row);
    if (own) {
        // Inset by half of the 1.5 px outline, so the stroke stays inside the 18 px square.
        const QRectF box = QRectF(lead).adjusted(0.75, 0.75, -0.75, -0.75);
        const QColor on = interactive ? colors.accent : colors.disabled;
        if (selected) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(on);
            painter->drawRoundedRect(box, 4, 4);
            paintIcon(*painter, QRectF(lead).adjusted(2, 2, -2, -2), IconName::Check,
                      QColor(Qt::white));
        } else {
            painter->setPen(QPen(interactive ? colors.muted : colors.disabled, 1.5));
            painter->setBrush(colors.surface);
            painter->drawRoundedRect(box, 4, 4);
        }
    } else {
        paintIcon(*painter, QRectF(lead).adjusted(-1, -1, 1, 1), IconName::File, colors.muted);
    }

    QFont sizeFont = option.font;
    sizeFont.setPixelSize(12);
    const QString sizeText = index.data(LocalFileListModel::SizeTextRole).toString();
    const QFontMetrics sizeMetrics(sizeFont);
    // Measured before the other texts are placed, because its width decides how much room they
    // get.
    const int sizeWidth = sizeMetrics.horizontalAdvance(sizeText);
    const QRect sizeRect(row.right() - kRowPadding - sizeWidth, row.top(), sizeWidth, row.height());
    painter->setFont(sizeFont);
    painter->setPen(colors.muted);
    painter->drawText(sizeRect, Qt::AlignRight | Qt::AlignVCenter, sizeText);

    // QRect::right() is the last pixel inside, hence the + 1: a box over 12 to 29 puts the text at
    // 29 + 1 + 12 = 42.
    const int textLeft = lead.right() + 1 + kLeadGap;
    // In a very narrow row the difference would be negative; zero keeps the rectangles and the
    // eliding valid.
    const int textWidth = qMax(0, sizeRect.left() - 12 - textLeft);
    QFont titleFont = option.font;
    titleFont.setPixelSize(13);
    titleFont.setWeight(QFont::DemiBold);
    // The subtitle's " · " keeps its Latin width in every language.
    QFont subtitleFont = withLatinPunctuation(option.font);
    subtitleFont.setPixelSize(12);
    const QFontMetrics titleMetrics(titleFont);
    const QFontMetrics subtitleMetrics(subtitleFont);
    const int blockHeight = titleMetrics.height() + 2 + subtitleMetrics.height();
    // Centres both lines as one block: heights of 16 and 14 make 32 with the gap, so a 50 px row
    // starts them at 9.
    const int top = row.top() + (row.height() - blockHeight) / 2;
    painter->setFont(titleFont);
    painter->setPen(colors.text);
    painter->drawText(
        QRect(textLeft, top, textWidth, titleMetrics.height()),
        Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
        titleMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, textWidth));
    painter->setFont(subtitleFont);
    painter->setPen(colors.muted);
    // Cut in the middle, so that a long path keeps both its beginning and its file name.
    painter->drawText(
        QRect(textLeft, top + titleMetrics.height() + 2, textWidth, subtitleMetrics.height()),
        Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
        subtitleMetrics.elidedText(index.data(LocalFileListModel::SubtitleRole).toString(),
                                   Qt::ElideMiddle, textWidth));

    // The last row has no divider; smoothing is turned off so that the line stays one sharp pixel.
    if (index.row() + 1 < index.model()->rowCount()) {
        painter->setPen(QPen(colors.border, 1));
        painter->setRenderHint(QPainter::Antialiasing, false);
        painter->drawLine(row.left() + kRowPadding, row.bottom(), row.right() - kRowPadding,
                          row.bottom());
    }
    painter->restore();
}

// Reads neither option nor index, so each row has the same height and a view may measure just one.
QSize LocalFileDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return {200, kRowHeight};
}

} // namespace ostrel
