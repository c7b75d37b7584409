#pragma once

#include <QListView>

namespace ostrel {

class LocalFileListModel;

// The file list: rows of equal height; a press on an own file's check box or row, or Space on
// the current row, reports the path. Rows of other files take no presses.
class LocalFileListView : public QListView {
    Q_OBJECT

public:
    explicit LocalFileListView(QWidget* parent = nullptr);

signals:
    // The check box of an own file was pressed; checked is the new value.
    void checkBoxToggled(const QString& relativePath, bool checked);
    // An own file's row was pressed (outside the check box) or activated from the keyboard.
    void rowTapped(const QString& relativePath);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    LocalFileListModel* fileModel() const;
};

} // namespace ostrel
