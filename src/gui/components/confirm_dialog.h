#pragma once

#include "user_interface.h"

class QDialog;
class QWidget;

namespace ostrel {

class AppStrings;

// The modal confirmation of a deletion, not yet shown: the title, the text, then the no and the
// yes (filled) buttons. No is the default button and has the focus, so Enter answers no;
// Escape and closing the dialog reject it.
QDialog* createConfirmDialog(const ConfirmRequest& request, QWidget* parent);

// The texts of the second confirmation of a large server clean-up, in the catalogue's language:
// the exact number, the group's server folder and the local folder.
ConfirmRequest massDeletionConfirmation(const AppStrings& strings,
                                        const MassDeletionRequest& request);

} // namespace ostrel
