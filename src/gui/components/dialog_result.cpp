#include "components/dialog_result.h"

#include <QCoro/QCoroSignal>
#include <QDialog>
#include <QObject>

namespace ostrel {

namespace {

// Turns "finished" and "destroyed unanswered" into one signal that a coroutine can await.
class DialogResultRelay : public QObject {
    Q_OBJECT

signals:
    void done(int result);
};

} // namespace

QCoro::Task<int> dialogResult(QDialog* dialog) {
    DialogResultRelay relay;
    QObject::connect(dialog, &QDialog::finished, &relay, &DialogResultRelay::done);
    // Queued: the awaiting operation must not resume inside the dialog's destructor.
    QObject::connect(
        dialog, &QObject::destroyed, &relay, [&relay] { emit relay.done(QDialog::Rejected); },
        Qt::QueuedConnection);
    dialog->open();
    const int result = co_await qCoro(&relay, &DialogResultRelay::done);
    co_return result;
}

} // namespace ostrel

#include "dialog_result.moc"
