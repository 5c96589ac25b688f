#pragma once

class QObject;
class QString;
class QWidget;
class SyncController;

// The account's recovery key in the window: shown once on the computer that made it and again
// from Settings › Sync after the user's password, asked for once on a second computer, and the
// settings row that leads to both.
namespace RecoveryKeyDialogs {

// Shows the recovery key, with what it is for and what losing it means.
void show(const QString &text, QWidget *parent);
// Asks for the recovery key; a refused one keeps the dialog open with the sentence why.
void ask(SyncController &controller, QWidget *parent);
// After the user's password: the key this computer holds.
void showAfterPassword(SyncController &controller, QWidget *parent);
// "Show Recovery Key…" and, while this computer waits for it, "Enter Recovery Key…".
QWidget *settingsRow(SyncController &controller, QWidget *parent);
// Shows a key the controller made and asks for a missing one, as the controller announces them.
// Ends with `context`.
void follow(SyncController &controller, QObject *context);

} // namespace RecoveryKeyDialogs
