/*
 * Builds the yes-or-no dialog of a deletion and the texts for its large-scale case.
 * massDeletionConfirmation() turns the figures of a clean-up into a ConfirmRequest, the form that
 * createConfirmDialog() lays out. The caller shows the dialog and learns the answer from its
 * accepted or rejected result; with a null parent the caller must also delete it.
 */
#include "components/confirm_dialog.h"

#include "localization/app_strings.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace ostrel {

namespace {
constexpr int confirmWidth = 420;
} // namespace

QDialog* createConfirmDialog(const ConfirmRequest& request, QWidget* parent) {
    auto* dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("confirmDialog"));
    dialog->setWindowTitle(request.title);
    dialog->setMinimumWidth(confirmWidth);
    dialog->setMaximumWidth(confirmWidth + 120);

    auto* title = new QLabel(request.title, dialog);
    title->setObjectName(QStringLiteral("confirmTitle"));
    title->setWordWrap(true);
    title->setTextFormat(Qt::PlainText);
    QFont titleFont = title->font();
    titleFont.setPixelSize(18);
    titleFont.setWeight(QFont::Bold);
    title->setFont(titleFont);
    auto* text = new QLabel(request.message, dialog);
    text->setObjectName(QStringLiteral("confirmText"));
    text->setWordWrap(true);
    // The message can contain folder names; as plain text, angle brackets in them are shown as
    // they are instead of being read as rich text.
    text->setTextFormat(Qt::PlainText);

    auto* no = new QPushButton(request.cancelLabel, dialog);
    no->setObjectName(QStringLiteral("confirmNo"));
    no->setAccessibleName(request.cancelLabel);
    auto* yes = new QPushButton(request.confirmLabel, dialog);
    yes->setObjectName(QStringLiteral("confirmYes"));
    yes->setAccessibleName(request.confirmLabel);
    yes->setProperty("variant", QStringLiteral("primary"));
    // Enter answers no: a deletion needs a deliberate choice of the filled button.
    yes->setAutoDefault(false);
    // A focused auto-default button takes over the default role. Yes has that switched off, so no
    // stays the default even when Tab moves the focus to yes.
    no->setDefault(true);
    QObject::connect(no, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(yes, &QPushButton::clicked, dialog, &QDialog::accept);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    buttons->addWidget(no);
    buttons->addWidget(yes);
    auto* column = new QVBoxLayout(dialog);
    column->setContentsMargins(24, 24, 24, 20);
    column->setSpacing(14);
    column->addWidget(title);
    column->addWidget(text);
    column->addSpacing(6);
    column->addLayout(buttons);
    no->setFocus();
    return dialog;
}

ConfirmRequest massDeletionConfirmation(const AppStrings& strings,
                                        const MassDeletionRequest& request) {
    // The values fill ConfirmRequest by position, the keeping text before the deleting one; a swap
    // would put the wrong words on the buttons.
    return {strings.massDeletionTitle(request.count),
            strings.massDeletionText(request.count, request.total, request.groupName,
                                     request.localFolder),
            strings.keepFiles(), strings.deleteFiles(request.count)};
}

} // namespace ostrel
