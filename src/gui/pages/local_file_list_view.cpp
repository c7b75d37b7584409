#include "pages/local_file_list_view.h"

#include "pages/local_file_delegate.h"
#include "pages/local_file_list_model.h"

#include <QKeyEvent>
#include <QMouseEvent>

namespace ostrel {

LocalFileListView::LocalFileListView(QWidget* parent) : QListView(parent) {
    setObjectName(QStringLiteral("localFileList"));
    setUniformItemSizes(true);
    // A folder of up to this many files is laid out in one pass; a larger one in slices of it
    // with events handled in between, so that its first rows are drawn and the window keeps
    // answering while the rest is laid out (a million rows took over 40 ms in one pass).
    setLayoutMode(QListView::Batched);
    setBatchSize(100000);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setMouseTracking(true);
    setFocusPolicy(Qt::TabFocus);
    setItemDelegate(new LocalFileDelegate(this));
}

LocalFileListModel* LocalFileListView::fileModel() const {
    return qobject_cast<LocalFileListModel*>(model());
}

void LocalFileListView::mouseReleaseEvent(QMouseEvent* event) {
    QListView::mouseReleaseEvent(event);
    LocalFileListModel* files = fileModel();
    if (!files || event->button() != Qt::LeftButton || !files->isInteractive()) {
        return;
    }
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!index.isValid() || !files->isOwn(index.row())) {
        return;
    }
    const QString path = files->entryAt(index.row()).relativePath;
    const QRect box = LocalFileDelegate::checkBoxRect(visualRect(index)).adjusted(-6, -6, 6, 6);
    if (box.contains(event->position().toPoint())) {
        emit checkBoxToggled(path, !files->isSelected(index.row()));
    } else {
        emit rowTapped(path);
    }
}

void LocalFileListView::keyPressEvent(QKeyEvent* event) {
    LocalFileListModel* files = fileModel();
    const QModelIndex current = currentIndex();
    if (files && current.isValid() &&
        (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return ||
         event->key() == Qt::Key_Enter)) {
        if (files->isInteractive() && files->isOwn(current.row())) {
            emit rowTapped(files->entryAt(current.row()).relativePath);
        }
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

} // namespace ostrel
