/*
 * Asks for the login password in a modal dialog and returns what was typed, unchecked; `retry`
 * changes the hint alone, and install() makes ask() the prompt DeviceAuth uses.
 */
#include "platform/views/PasswordDialog.h"

#include "platform/DeviceAuth.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

std::optional<QString> PasswordDialog::ask(const QString &reason, bool retry)
{
    // Lives on the stack and owns the widgets below, so they go with it on every return. Without
    // an active window it has no parent.
    QDialog dialog(QApplication::activeWindow());
    dialog.setWindowTitle(QObject::tr("Authenticate"));
    dialog.setModal(true);

    auto *layout = new QVBoxLayout(&dialog);
    auto *message = new QLabel(QObject::tr("Tobu wants to %1.").arg(reason), &dialog);
    message->setWordWrap(true);
    // Keeps markup in `reason` from being rendered.
    message->setTextFormat(Qt::PlainText);
    layout->addWidget(message);
    auto *hint = new QLabel(retry ? QObject::tr("That password wasn’t right. Try again.")
                                  : QObject::tr("Enter your login password to allow this."),
                            &dialog);
    hint->setWordWrap(true);
    layout->addWidget(hint);

    auto *field = new QLineEdit(&dialog);
    field->setEchoMode(QLineEdit::Password);
    field->setPlaceholderText(QObject::tr("Password"));
    layout->addWidget(field);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Ok)->setText(QObject::tr("Use Password"));
    // An untouched field emits no textChanged, so the empty start needs its own disabling.
    buttons->button(QDialogButtonBox::Ok)->setEnabled(false);
    QObject::connect(field, &QLineEdit::textChanged, buttons,
                     [buttons](const QString &t) { buttons->button(QDialogButtonBox::Ok)->setEnabled(!t.isEmpty()); });
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    field->setFocus();

    // Blocks in a nested event loop until closed. Cancelling gives nullopt, so a returned password
    // is never empty.
    if (dialog.exec() != QDialog::Accepted || field->text().isEmpty())
        return std::nullopt;
    // Taken before clear(), which leaves this copy intact.
    QString password = field->text();
    field->clear();
    return password;
}

void PasswordDialog::install()
{
    DeviceAuth::setPasswordPrompt(&PasswordDialog::ask);
}
