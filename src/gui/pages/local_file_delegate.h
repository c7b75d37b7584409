#pragma once

#include <QStyledItemDelegate>

namespace ostrel {

// Draws a file row: a check box (own files) or a file icon, the relative path over the
// subtitle, the size at the end and a thin divider below.
class LocalFileDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    static constexpr int kRowHeight = 50;

    using QStyledItemDelegate::QStyledItemDelegate;

    // Where the check box of a row rectangle is drawn.
    static QRect checkBoxRect(const QRect& row);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

} // namespace ostrel
