#pragma once

#include <QCoro/QCoroTask>

class QDialog;

namespace ostrel {

// Opens dialog window-modally (without a nested event loop) and resolves to its result code
// when it finishes. A dialog destroyed before it finishes (its parent went away) resolves to
// QDialog::Rejected, so an awaiting operation always goes on. The caller keeps ownership.
QCoro::Task<int> dialogResult(QDialog* dialog);

} // namespace ostrel
