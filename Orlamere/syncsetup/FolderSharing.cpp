/*
 * Takes the user through sharing a synced folder, in dialogs over the shared SyncController. A
 * folder menu leads to share, manage or end; share hands a folder that is already shared on to
 * manage, and both lead to showShare, where members are listed, invited and removed. The
 * controller answers through callbacks, which may come after a dialog was closed, so they reach
 * its widgets only through a QPointer guard. The two larger dialogs open with show() and delete
 * themselves on close, while alerts and questions run modally and hold up their caller until
 * answered.
 */
#include "syncsetup/FolderSharing.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "notices/ActivityNotifier.h"
#include "sync/SyncController.h"
#include "sync/SyncLog.h"
#include "sync/SyncZone.h"

namespace {

// Picks the window a dialog hangs on: the active one, else the first visible top-level widget,
// else null. Callers take null differently: showShare gives up, while a message box simply opens
// without a parent.
QWidget *anchor()
{
    if (QWidget *w = QApplication::activeWindow())
        return w;
    // The const copy keeps the range-for on const iterators, so it can't detach the list.
    const auto tops = QApplication::topLevelWidgets();
    for (QWidget *w : tops)
        if (w->isVisible() && w->isWindow())
            return w;
    return nullptr;
}

// Returns only after the user closes the box. exec() runs an event loop of its own, so other
// events are still handled in the meantime.
void alert(const QString &title, const QString &text)
{
    QMessageBox box(QMessageBox::Warning, title, title, QMessageBox::Ok, anchor());
    box.setInformativeText(text);
    box.exec();
}

// The question is the box's own text; its window gets a short title of its own, which a window
// manager shows whole (a question with a folder's name in it was cut in the title bar).
bool confirm(const QString &title, const QString &text, const QString &button, const QString &windowTitle = QString())
{
    // Without a window title the button's label serves as one, so the owner's question in end()
    // opens as "Stop Sharing".
    QMessageBox box(QMessageBox::Question, windowTitle.isEmpty() ? button : windowTitle, title, QMessageBox::NoButton,
                    anchor());
    box.setInformativeText(text);
    QPushButton *action = box.addButton(button, QMessageBox::AcceptRole);
    box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box.setDefaultButton(action);
    box.exec();
    // Return counts as yes, since the action is the default button. Escape or closing the window
    // doesn't give the action button, so both count as no.
    return box.clickedButton() == action;
}

// "Work/Plans" gives "Plans", a path without a slash gives itself, and one that ends in a slash
// gives an empty string.
QString lastComponent(const QString &path)
{
    return path.section(u'/', -1);
}

// The people a folder is shared with, and inviting another account: how this system hands a share
// to its people, in place of a platform picker.
void showShare(const SharedFolder &folder, const PostgresShare &share)
{
    QWidget *parent = anchor();
    if (!parent)
        return;
    auto *dialog = new QDialog(parent);
    // Closing deletes the dialog and its child widgets, so a callback that outlives it must check
    // a guard before it touches the list or the label.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setObjectName(QStringLiteral("shareDialog"));
    dialog->setWindowTitle(QStringLiteral("Share \u201c") + folder.title + QStringLiteral("\u201d"));
    auto *layout = new QVBoxLayout(dialog);
    layout->addWidget(new QLabel(QStringLiteral("People with access"), dialog));
    auto *members = new QListWidget(dialog);
    members->setObjectName(QStringLiteral("shareMembers"));
    layout->addWidget(members);
    // Each person's key fingerprint, for the two of them to compare: the folder's key is sealed to
    // that key, so a fingerprint that differs means the server handed out a key of its own.
    auto prints = std::make_shared<QHash<QString, QString>>();
    // Members and fingerprints come from separate requests. Keeping the share last drawn lets late
    // fingerprints redraw the current members, say with someone invited a moment ago, and not
    // those the dialog opened with.
    auto shown = std::make_shared<PostgresShare>(share);
    // Rebuilds the whole list from one share. The callbacks hold copies of this lambda, and the
    // shared pointers make all copies work on the same fingerprints and the same last share.
    const auto fill = [members, prints, shown, owner = folder.isOwner](const PostgresShare &s) {
        *shown = s;
        members->clear();
        const auto print = [&prints](const QString &account) {
            const QString p = prints->value(account);
            return p.isEmpty() ? QString() : QStringLiteral(" \u2014 key ") + p;
        };
        // The user's own row waits for the fingerprint filed under SyncZone::currentOwner. Until
        // that is there, the loop below lists the user by account name if the share has them as a
        // member.
        if (prints->contains(SyncZone::currentOwner))
            members->addItem(QStringLiteral("You") + (owner ? QStringLiteral(" \u2014 Owner") : QString())
                             + print(SyncZone::currentOwner));
        // Someone it is shared with sees whose folder it is, first.
        if (!owner && !s.owner.isEmpty())
            members->addItem(s.owner + QStringLiteral(" \u2014 Owner") + print(s.owner));
        // The share's "me" field holds the user's own account name. When it is absent the name
        // stays empty, and no member with a name is skipped below.
        QString me;
        if (const auto it = s.fields.constFind(QStringLiteral("me")); it != s.fields.constEnd())
            me = it->string().value_or(QString());
        for (const auto &m : s.members) {
            // This member already stands in the list as "You". The second half repeats the
            // condition for that row, so the user doesn't drop out of the list while the
            // fingerprints are missing.
            if (m.account == me && prints->contains(SyncZone::currentOwner))
                continue;
            // A row reads "bob — Can edit (invited) — key …". The Remove button takes the account
            // back out of this text, so the account must come first and be followed by this same
            // separator.
            members->addItem(m.account + QStringLiteral(" \u2014 ")
                             + (m.canWrite ? QStringLiteral("Can edit") : QStringLiteral("Can read"))
                             + (m.accepted ? QString() : QStringLiteral(" (invited)")) + print(m.account));
        }
    };
    // Draws the members at once, without fingerprints, so the list is there while the request
    // below is still out.
    fill(share);
    const QPointer<QListWidget> list(members);
    SyncController::shared().fingerprints(folder, [list, prints, shown, fill](auto people, auto) {
        if (!list)
            return;
        // The answer's second argument is ignored: when no fingerprints come, the redraw shows the
        // same rows as before.
        for (const auto &[account, print] : people)
            prints->insert(account, print);
        fill(*shown);
    });
    auto *row = new QHBoxLayout;
    auto *account = new QLineEdit(dialog);
    account->setObjectName(QStringLiteral("shareAccount"));
    account->setPlaceholderText(QStringLiteral("Account on the sync server"));
    auto *canEdit = new QCheckBox(QStringLiteral("Can edit"), dialog);
    canEdit->setObjectName(QStringLiteral("shareCanEdit"));
    auto *invite = new QPushButton(QStringLiteral("Invite"), dialog);
    invite->setObjectName(QStringLiteral("shareInvite"));
    auto *remove = new QPushButton(QStringLiteral("Remove"), dialog);
    row->addWidget(account, 1);
    row->addWidget(canEdit);
    row->addWidget(invite);
    row->addWidget(remove);
    layout->addLayout(row);
    // Only the owner lets people in or takes them out; the others see who has access.
    for (QWidget *w : {static_cast<QWidget *>(account), static_cast<QWidget *>(canEdit), static_cast<QWidget *>(invite),
                       static_cast<QWidget *>(remove)})
        w->setVisible(folder.isOwner);
    auto *result = new QLabel(dialog);
    result->setWordWrap(true);
    layout->addWidget(result);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
    // Shared by Invite and Remove. An answer without a share leaves the list as it was, and one
    // without an error empties the label, so an earlier error doesn't stay beside a later success.
    const auto answered = [dialog, fill, result](std::optional<PostgresShare> s, std::optional<QString> error) {
        if (s)
            fill(*s);
        result->setText(error.value_or(QString()));
        Q_UNUSED(dialog);
    };
    QObject::connect(invite, &QPushButton::clicked, dialog, [=] {
        if (account->text().trimmed().isEmpty())
            return;
        // One guard is enough for the list and the label too, since they are the dialog's children
        // and go when it goes.
        const QPointer<QDialog> alive(dialog);
        SyncController::shared().invite(folder, account->text(), canEdit->isChecked(), [=](auto s, auto e) {
            if (alive)
                answered(s, e);
        });
    });
    QObject::connect(remove, &QPushButton::clicked, dialog, [=] {
        QString name = account->text().trimmed();
        // A typed name wins. With none, the selected row names the member: "bob — Can read
        // (invited)" gives "bob", the part before the first separator.
        if (name.isEmpty() && members->currentItem())
            name = members->currentItem()->text().section(QStringLiteral(" \u2014 "), 0, 0);
        if (name.isEmpty())
            return;
        const QPointer<QDialog> alive(dialog);
        SyncController::shared().removeMember(folder, name, [=](auto s, auto e) {
            if (alive)
                answered(s, e);
        });
    });
    dialog->resize(460, 320);
    dialog->show();
}

// Has the controller prepare a share for the path, then opens the dialog on it or tells the error.
// It serves both a first share and an owner's folder that manage found without one.
void startSharing(const QString &syncedPath)
{
    syncLog(QStringLiteral("sharing: preparing ") + syncedPath);
    SyncController::shared().prepareShare(
        syncedPath, [syncedPath](std::optional<PostgresShare> share, std::optional<QString> error) {
            if (!share) {
                syncLog(QStringLiteral("sharing ") + syncedPath + QStringLiteral(" failed: ")
                        + error.value_or(QString()));
                alert(QStringLiteral("Couldn\u2019t share \u201c") + lastComponent(syncedPath)
                          + QStringLiteral("\u201d"),
                      error.value_or(QString()));
                return;
            }
            // The controller's own record of the folder is preferred. When it has none, one is
            // built from the new share's zone and the path, titled with the path's last part.
            if (const auto folder = SyncController::shared().sharedFolder(syncedPath))
                showShare(*folder, *share);
            else
                showShare(SharedFolder(share->zone, syncedPath, lastComponent(syncedPath), true), *share);
        });
}

} // namespace

// One gives "1 locked note in this folder", three give "3 locked notes in this folder".
QString FolderSharing::lockedTitle(int count)
{
    return QString::number(count) + QStringLiteral(" locked note") + (count == 1 ? QString() : QStringLiteral("s"))
        + QStringLiteral(" in this folder");
}

QString FolderSharing::lockedText(int count)
{
    const QString x = count == 1 ? QStringLiteral("it") : QStringLiteral("them");
    return QStringLiteral("People you share the folder with will see ") + x + QStringLiteral(" but can\u2019t open ")
        + x + QStringLiteral(": the key is in your Secret Service.");
}

// The order of the checks matters: a folder known to be shared goes to manage before sync is
// looked at, and only a folder about to be shared for the first time meets the questions below.
void FolderSharing::share(const QString &syncedPath)
{
    SyncController &sync = SyncController::shared();
    if (const auto folder = sync.sharedFolder(syncedPath)) {
        manage(*folder);
        return;
    }
    // Being switched on isn't enough; without a transport there is nothing to send the share
    // through.
    if (!sync.isEnabled() || !sync.transport()) {
        alert(QStringLiteral("Sharing needs sync"), SyncController::syncOffSharingMessage());
        return;
    }
    // With no locked notes the question is skipped. Declining it returns before anything was asked
    // of the controller.
    if (const int locked = sync.lockedNoteCount(syncedPath); locked > 0) {
        if (!confirm(lockedTitle(locked), lockedText(locked), QStringLiteral("Share Anyway")))
            return;
    }
    startSharing(syncedPath);
}

// Asks for the share as it stands now, and the answer decides in this order: an error is told, a
// share is opened. Neither means the share is gone, so an owner gets a new one prepared while
// anyone else is told that access ended.
void FolderSharing::manage(const SharedFolder &folder)
{
    SyncController::shared().currentShare(
        folder, [folder](std::optional<PostgresShare> share, std::optional<QString> error) {
            if (error)
                alert(QStringLiteral("Couldn\u2019t open sharing"), *error);
            else if (share)
                showShare(folder, *share);
            else if (folder.isOwner)
                startSharing(folder.mount);
            else
                alert(QStringLiteral("This folder isn\u2019t shared any more"),
                      QStringLiteral("Its owner stopped sharing it, or removed you."));
        });
}

// One entry for both sides of a share: the owner stops it for everybody, a member only leaves it.
// The question spells out which notes are lost to whom before anything happens.
void FolderSharing::end(const SharedFolder &folder)
{
    const bool owner = folder.isOwner;
    const bool chosen = owner
        ? confirm(QStringLiteral("Stop sharing \u201c") + folder.title + QStringLiteral("\u201d?"),
                  QStringLiteral("People you shared it with lose the folder. Its notes stay in "
                                 "your library."),
                  QStringLiteral("Stop Sharing"))
        : confirm(QStringLiteral("Leave \u201c") + folder.title + QStringLiteral("\u201d?"),
                  QStringLiteral("The folder and its notes leave your library on all your "
                                 "computers. Others keep it."),
                  QStringLiteral("Leave"), QStringLiteral("Leave Shared Folder"));
    if (!chosen)
        return;
    // Success is silent here. A failure is worded by the same owner flag that chose the question.
    SyncController::shared().endSharing(folder, [owner](std::optional<QString> error) {
        if (error)
            alert(owner ? QStringLiteral("Couldn\u2019t stop sharing")
                        : QStringLiteral("Couldn\u2019t leave the folder"),
                  *error);
    });
}

// The dialog opens empty with a waiting line and fills when the server answers. It stays open
// after an acceptance, so several folders can be accepted in turn.
void FolderSharing::showInvitations(QWidget *parent)
{
    auto *dialog = new QDialog(parent ? parent : anchor());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setObjectName(QStringLiteral("invitationsDialog"));
    dialog->setWindowTitle(QStringLiteral("Folders Shared with You"));
    auto *layout = new QVBoxLayout(dialog);
    auto *list = new QListWidget(dialog);
    layout->addWidget(list);
    auto *result = new QLabel(QStringLiteral("Asking the sync server\u2026"), dialog);
    result->setWordWrap(true);
    layout->addWidget(result);
    auto *buttons = new QDialogButtonBox(dialog);
    QPushButton *accept = buttons->addButton(QStringLiteral("Accept"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QDialogButtonBox::Close);
    layout->addWidget(buttons);
    // Holds the invitations in the order of the list's rows. Accept looks one up by row number, so
    // whatever changes the list must change this in the same way.
    auto offered = std::make_shared<QList<PostgresInvitation>>();
    const QPointer<QDialog> alive(dialog);
    SyncController::shared().invitations([=](QList<PostgresInvitation> invitations, std::optional<QString> error) {
        if (!alive)
            return;
        *offered = invitations;
        for (const auto &i : invitations)
            list->addItem(i.title + QStringLiteral(" \u2014 from ") + i.owner
                          + (i.canWrite ? QStringLiteral(" (can edit)") : QStringLiteral(" (can read)")));
        // An error comes first, since a failed request may bring an empty list too, which would
        // otherwise read as no folders waiting.
        result->setText(error                       ? *error
                            : invitations.isEmpty() ? QStringLiteral("No folders are waiting for you.")
                                                    : QString());
    });
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    QObject::connect(accept, &QPushButton::clicked, dialog, [=] {
        // The row is -1 while nothing is selected, and the offers are empty until the server has
        // answered; either way Accept does nothing.
        const int row = list->currentRow();
        if (row < 0 || row >= offered->size())
            return;
        SyncController::shared().acceptShare(offered->at(row), [=](std::optional<QString> error) {
            if (!alive)
                return;
            if (error) {
                result->setText(QStringLiteral("Couldn\u2019t open the shared folder: ") + *error);
                return;
            }
            // takeItem hands the item over to the caller, hence the delete. Dropping the same
            // index from the offers keeps both in step: of A, B, C, accepting row 1 leaves A, C in
            // each, and row 1 then means C.
            delete list->takeItem(row);
            offered->removeAt(row);
            result->setText(QStringLiteral("The folder is in your library."));
        });
    });
    dialog->resize(420, 280);
    dialog->show();
}

// Adds nothing while sync is off, or for a folder that has no path in the synced library.
// Otherwise the folder gets either the item that shares it or the items for a share it already
// has.
void FolderSharing::addMenuItems(QMenu *menu, SyncController &sync, const QString &folder)
{
    if (!sync.isEnabled())
        return;
    const auto path = sync.syncedPath(folder);
    if (!path)
        return;
    menu->addSeparator();
    const auto shared = sync.sharedFolder(path);
    if (!shared) {
        // A folder inside a shared one travels in that folder's share; it can't have one of its own.
        for (const SharedFolder &f : sync.sharedFolders()) {
            // The slash keeps namesakes apart: under the mount "Work", the folder "Work/Plans" is
            // inside the share while "Workshop" is not.
            if (path->startsWith(f.mount + u'/'))
                return;
        }
        const QString p = *path;
        menu->addAction(QStringLiteral("Share Folder\u2026"), [p] { share(p); });
        return;
    }
    // The actions run after this function has returned, so they capture a copy of the folder and
    // no reference into this call.
    const SharedFolder f = *shared;
    menu->addAction(QStringLiteral("Manage Sharing\u2026"), [f] { manage(f); });
    menu->addAction(f.isOwner ? QStringLiteral("Stop Sharing\u2026") : QStringLiteral("Leave Shared Folder\u2026"),
                    [f] { end(f); });
    // Which of the others' changes in this folder are announced while Tobu is not in front.
    QMenu *notices = menu->addMenu(QStringLiteral("Notify Me of Changes"));
    // The level is kept by zone, so a choice counts for the whole shared folder. The current one
    // is read once, while the menu is built.
    const ActivityNotifier::Level current = ActivityNotifier::shared().levelForZone(f.zone);
    for (const ActivityNotifier::Level level : ActivityNotifier::allLevels()) {
        QAction *choice = notices->addAction(ActivityNotifier::title(level), [level, zone = f.zone] {
            ActivityNotifier::shared().setLevel(level, zone);
        });
        choice->setCheckable(true);
        choice->setChecked(level == current);
    }
}
