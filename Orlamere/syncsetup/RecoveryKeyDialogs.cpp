/*
 * Shows the sync recovery key and asks for it, in dialogs that delete themselves on close. The
 * SyncController makes, checks and hands out the key; the code here only carries text between it
 * and the user. Two ways lead in: the controller's signals, wired up by follow, and the buttons of
 * settingsRow, where showing the key again first goes through DeviceAuth. Several handlers keep a
 * reference to the controller, so it must outlive the dialogs and the settings row.
 */
#include "syncsetup/RecoveryKeyDialogs.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/DeviceAuth.h"
#include "sync/SyncController.h"

namespace {

// Callers may pass any widget, such as the settings row, so its window is taken. Without a parent
// it is the active window, then the first visible one; null leaves the dialog without an owner.
QWidget *anchor(QWidget *parent)
{
    if (parent)
        return parent->window();
    if (QWidget *w = QApplication::activeWindow())
        return w;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->isWindow())
            return w;
    return nullptr;
}

// Plain text is set so that a message with angle brackets in it is shown as written and not read
// as markup.
QLabel *wrapped(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    return label;
}

const QString kWhatItIs = QStringLiteral(
    "Your notes are sealed on this computer before they go to the sync server, with a key that only your "
    "computers hold. To sync another computer, enter this recovery key there once.");
const QString kKeepIt = QStringLiteral(
    "Keep it somewhere safe: in a password manager, or written on paper. If you lose it and no computer "
    "of yours that syncs is left, the notes on the sync server can\u2019t be read by anyone \u2014 not by "
    "you, and not by whoever runs the server.");

} // namespace

namespace RecoveryKeyDialogs {

// Returns at once and leaves the dialog open.
void show(const QString &text, QWidget *parent)
{
    QWidget *owner = anchor(parent);
    auto *dialog = new QDialog(owner);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setObjectName(QStringLiteral("recoveryKeyDialog"));
    dialog->setWindowTitle(QStringLiteral("Your Recovery Key"));
    auto *layout = new QVBoxLayout(dialog);
    layout->addWidget(wrapped(kWhatItIs, dialog));
    auto *key = new QLabel(text, dialog);
    key->setObjectName(QStringLiteral("recoveryKeyText"));
    key->setTextFormat(Qt::PlainText);
    key->setWordWrap(true);
    // The key can also be selected by hand, with mouse or keyboard, and copied without the button.
    key->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // Scales the system's fixed-width font by a fifth: 10 points become 12.
    mono.setPointSizeF(mono.pointSizeF() * 1.2);
    key->setFont(mono);
    layout->addWidget(key);
    layout->addWidget(wrapped(kKeepIt, dialog));
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, dialog);
    // ActionRole doesn't fire accepted, so the dialog stays open after copying; only OK closes it.
    QPushButton *copy = buttons->addButton(QStringLiteral("Copy"), QDialogButtonBox::ActionRole);
    QObject::connect(copy, &QPushButton::clicked, dialog, [text] { QGuiApplication::clipboard()->setText(text); });
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    layout->addWidget(buttons);
    dialog->resize(520, dialog->sizeHint().height());
    dialog->show();
}

// Opens the dialog and returns; the key goes to the controller when the button is clicked. Cancel
// closes the dialog without telling the controller anything.
void ask(SyncController &controller, QWidget *parent)
{
    QWidget *owner = anchor(parent);
    auto *dialog = new QDialog(owner);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setObjectName(QStringLiteral("recoveryKeyAsk"));
    dialog->setWindowTitle(QStringLiteral("Enter Your Recovery Key"));
    auto *layout = new QVBoxLayout(dialog);
    layout->addWidget(wrapped(QStringLiteral("Your notes on the sync server are sealed with a key that your other "
                                             "computer holds. Enter the recovery key it showed when sync was "
                                             "first turned on (Settings \u203a Sync \u203a Show Recovery Key\u2026 "
                                             "on that computer shows it again). Until then this computer syncs "
                                             "nothing."),
                              dialog));
    auto *field = new QLineEdit(dialog);
    field->setObjectName(QStringLiteral("recoveryKeyField"));
    field->setPlaceholderText(QStringLiteral("XXXX-XXXX-XXXX-\u2026"));
    field->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    layout->addWidget(field);
    // Stays empty until the controller refuses a key, and then holds its sentence.
    auto *problem = wrapped(QString(), dialog);
    problem->setObjectName(QStringLiteral("recoveryKeyProblem"));
    problem->setStyleSheet(QStringLiteral("color: #d0312d;"));
    layout->addWidget(problem);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, dialog);
    QPushButton *use = buttons->addButton(QStringLiteral("Use Recovery Key"), QDialogButtonBox::AcceptRole);
    use->setObjectName(QStringLiteral("recoveryKeyUse"));
    use->setDefault(true);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    QObject::connect(use, &QPushButton::clicked, dialog, [&controller, dialog, field, problem, use] {
        if (field->text().trimmed().isEmpty())
            return;
        // Off until the answer is there, so a second click can't hand in the key again while the
        // first is being checked.
        use->setEnabled(false);
        problem->setText(QString());
        const QPointer<QDialog> alive(dialog);
        // The answer is empty when the key was taken, which closes the dialog. A refusal leaves it
        // open with the typed key still in the field, ready to be corrected.
        controller.useRecoveryKey(field->text(), [alive, problem, use](std::optional<QString> refused) {
            if (!alive)
                return;
            use->setEnabled(true);
            if (refused)
                problem->setText(*refused);
            else
                alive->accept();
        });
    });
    layout->addWidget(buttons);
    dialog->resize(520, dialog->sizeHint().height());
    dialog->show();
}

void showAfterPassword(SyncController &controller, QWidget *parent)
{
    // The password prompt and the controller's answer both take time, and the window may close
    // meanwhile, so it is held weakly.
    const QPointer<QWidget> owner(anchor(parent));
    DeviceAuth::authenticate(QStringLiteral("Tobu wants to show your sync recovery key."),
                             [&controller, owner](DeviceAuth::Outcome outcome) {
                                 // A failed or cancelled prompt ends here without a word, before
                                 // the controller is asked for the key.
                                 if (outcome != DeviceAuth::Outcome::Succeeded)
                                     return;
                                 controller.recoveryKey(
                                     [owner](std::optional<QString> text, std::optional<QString> error) {
                                         // With no window left to show it over, the key isn't
                                         // shown.
                                         if (!owner)
                                             return;
                                         if (text)
                                             show(*text, owner);
                                         else
                                             show(error.value_or(QString()), owner);
                                     });
                             });
}

// The two buttons share one place: one is visible at a time, by whether this computer still waits
// for the key.
QWidget *settingsRow(SyncController &controller, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *showKey = new QPushButton(QStringLiteral("Show Recovery Key\u2026"), row);
    showKey->setObjectName(QStringLiteral("showRecoveryKey"));
    auto *enterKey = new QPushButton(QStringLiteral("Enter Recovery Key\u2026"), row);
    enterKey->setObjectName(QStringLiteral("enterRecoveryKey"));
    layout->addWidget(showKey);
    layout->addWidget(enterKey);
    layout->addStretch(1);
    // "Enter" shows while the key is missing and "Show" otherwise; "Show" stays visible but greyed
    // out while sync is off.
    const auto refresh = [&controller, showKey, enterKey] {
        const bool waiting = controller.needsRecoveryKey();
        enterKey->setVisible(waiting);
        showKey->setVisible(!waiting);
        showKey->setEnabled(controller.isEnabled());
    };
    // The signals only report later changes, so the first state is set by hand.
    refresh();
    // With the row as context these connections end when it is deleted, and refresh can't reach
    // buttons that are gone.
    QObject::connect(&controller, &SyncController::changed, row, refresh);
    QObject::connect(&controller, &SyncController::passEnded, row, refresh);
    QObject::connect(showKey, &QPushButton::clicked, row, [&controller, row] { showAfterPassword(controller, row); });
    QObject::connect(enterKey, &QPushButton::clicked, row, [&controller, row] { ask(controller, row); });
    return row;
}

void follow(SyncController &controller, QObject *context)
{
    // The key is taken from the controller when the signal arrives; if there is none to take, no
    // dialog opens.
    QObject::connect(&controller, &SyncController::recoveryKeyToShow, context, [&controller] {
        if (const auto text = controller.takeRecoveryKeyToShow())
            show(*text, nullptr);
    });
    // No parent is known here, so the dialog finds its window through anchor.
    QObject::connect(&controller, &SyncController::recoveryKeyWanted, context,
                     [&controller] { ask(controller, nullptr); });
}

} // namespace RecoveryKeyDialogs
