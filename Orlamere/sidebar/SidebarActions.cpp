// The sidebar's menus, its tag and trash dialogs, and what a drop on a row does.
#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "base/CommandBus.h"
#include "base/SidebarSources.h"
#include "changes/AgentAccessMenu.h"
#include "notes/TagParser.h"
#include "platform/FileManager.h"
#include "platform/Mnemonics.h"
#include "platform/Platform.h"
#include "platform/TextTrim.h"
#include "sidebar/SidebarView.h"
#include "store/Favorites.h"
#include "store/NoteStore.h"
#include "ui/DragPayload.h"

namespace {

// The tag a typed name stands for: "#" and blanks around it dropped, then the stored form.
QString typedTagName(const QString &typed)
{
    // " #work " is cut to "work" before it is normalized.
    return TagParser::normalize(trimmedOf(typed, u"# \t\r\n").toString());
}

// The tag itself or a tag below it.
bool inFamily(const QString &name, const QString &tag)
{
    // The slash keeps neighbours apart: "work" covers "work/plan" but not "workshop".
    return name == tag || name.startsWith(tag + QLatin1Char('/'));
}

// A window-modal question with one destructive answer beside Cancel, which is the default.
QMessageBox *destructiveQuestion(QWidget *parent, const QString &name, const QString &title, const QString &message,
                                 const QString &action, std::function<void()> confirmed)
{
    auto *box = new QMessageBox(parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(name);
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(QMessageBox::Warning);
    // Titles carry tag names typed by the user, which must not be read as markup.
    box->setTextFormat(Qt::PlainText);
    box->setWindowTitle(title);
    box->setText(title);
    box->setInformativeText(message);
    QPushButton *yes = box->addButton(action, QMessageBox::DestructiveRole);
    box->addButton(QMessageBox::Cancel);
    box->setDefaultButton(QMessageBox::Cancel);
    // Only the destructive button runs the callback; Cancel, Escape and closing the window leave
    // things as they are.
    QObject::connect(box, &QMessageBox::buttonClicked, box, [yes, confirmed](QAbstractButton *button) {
        if (button == yes)
            confirmed();
    });
    // Handed back unopened, so the caller can connect to finished and store the pointer before it
    // calls open().
    return box;
}

} // namespace

// ---- Menus ----

std::unique_ptr<QMenu> SidebarView::contextMenu(const QString &id)
{
    const Entry *found = entry(id);
    if (!found)
        return nullptr;
    const Entry e = *found; // the menu's actions may rebuild the entries
    auto menu = std::make_unique<QMenu>(this);
    // An entry that brings its own menu is filled by that alone. If nothing was added the result
    // is null, so no empty popup is shown.
    if (e.menu) {
        e.menu(*menu);
        return menu->isEmpty() ? nullptr : std::move(menu);
    }
    NoteStore *s = store();
    // Returns the action so that callers can disable or name it. With the view as context, the
    // connection ends when the view does.
    auto add = [&](const QString &title, std::function<void()> act) {
        QAction *a = menu->addAction(Mnemonics::literal(title));
        connect(a, &QAction::triggered, this, std::move(act));
        return a;
    };
    // The entry is added even when the path has no place on disk, but greyed out. Without a store
    // the path is taken as it stands.
    auto showInFiles = [&](const QString &path) {
        // The synced library's paths are shown in the mirrored folder, or not at all.
        const std::optional<QString> place = s ? s->placeOnDisk(path) : std::optional<QString>(path);
        add(QStringLiteral("Show in Files"), [place] {
            if (place)
                FileManager::showItems({*place});
        })->setEnabled(place.has_value());
    };

    switch (e.kind) {
    case Entry::Kind::favorite: {
        const auto item = favoriteItem(e.key);
        const QStringList keys = shownFavoriteKeys();
        // A key that isn't among the shown favourites gives -1, which disables both moves below.
        // Of three favourites, the first can only go down and the last only up.
        const qsizetype at = keys.indexOf(e.key);
        add(QStringLiteral("Open"), [key = e.key] { sendCommand(QStringLiteral("favorite:") + key); });
        if (item && item->url)
            showInFiles(*item->url);
        // Agent access is offered for favourites that are folders, not for other kinds.
        if (item && item->sidebarItem && item->sidebarItem->kind() == SidebarItem::folder)
            AgentAccessMenu::add(menu.get(), item->sidebarItem->text());
        menu->addSeparator();
        add(QStringLiteral("Move Up"), [this, key = e.key] { moveFavorite(key, -1); })->setEnabled(at > 0);
        add(QStringLiteral("Move Down"), [this, key = e.key] {
            moveFavorite(key, 1);
        })->setEnabled(at >= 0 && at < keys.size() - 1);
        menu->addSeparator();
        add(QStringLiteral("Remove from Favorites"), [s, key = e.key] {
            if (s)
                s->favoriteKeys().set(key, false);
        });
        break;
    }
    case Entry::Kind::builtIn:
        if (s)
            showInFiles(s->libraryURL());
        break;
    case Entry::Kind::location: {
        const QString path = e.key;
        add(QStringLiteral("Open"), [this, id] { activate(id); });
        showInFiles(path);
        // The open library's own root.
        if (m_feed->libraryKind() == LibraryFeed::Kind::folder
            && QDir::cleanPath(m_feed->libraryFolder()) == QDir::cleanPath(path))
            AgentAccessMenu::add(menu.get(), QString());
        menu->addSeparator();
        add(QStringLiteral("Remove from Locations"), [this, s, path] {
            // Worked out again at the click, since another library may have been opened while the
            // menu was up. cleanPath() makes "/a/b/" and "/a/b" compare equal.
            const bool current = m_feed->libraryKind() == LibraryFeed::Kind::folder
                && QDir::cleanPath(m_feed->libraryFolder()) == QDir::cleanPath(path);
            // The open library is left first, so that the path being forgotten is no longer the
            // one in use.
            if (current)
                m_feed->switchToBuiltIn();
            if (s)
                s->forgetRecent(path);
        });
        break;
    }
    case Entry::Kind::shared:
        add(QStringLiteral("Open"), [this, id] { activate(id); });
        showInFiles(e.key);
        break;
    case Entry::Kind::library: {
        const SidebarItem item = e.item;
        if (item.kind() == SidebarItem::trash) {
            add(QStringLiteral("Empty Trash…"), [this] {
                askEmptyTrash();
            })->setEnabled(m_feed->count(SidebarItem(SidebarItem::trash), std::nullopt) > 0);
        } else if (item.kind() == SidebarItem::archive) {
            add(QStringLiteral("Show Archive"), [this] { requestSelection(SidebarItem(SidebarItem::archive)); });
        } else {
            // The selection is requested before the command goes out, so that "new" follows the
            // row the menu was opened on. The tag menu below does the same.
            add(QStringLiteral("New Note"), [this, item] {
                requestSelection(item);
                sendCommand(QStringLiteral("new"));
            });
        }
        if (m_feed->isFolderLibrary()) {
            menu->addSeparator();
            // The synced library's root is no folder on disk: its mirror, when there is one, is.
            std::optional<QString> folder = m_feed->libraryFolder();
            if (m_feed->libraryKind() == LibraryFeed::Kind::synced)
                folder = SidebarSources::shared().mirroredFolder();
            QAction *a = add(QStringLiteral("Show in Files"), [this] { emit revealLibraryRequested(); });
            a->setEnabled(folder.has_value());
        }
        break;
    }
    case Entry::Kind::pinned:
    case Entry::Kind::tag: {
        const QString tag = e.key;
        add(QStringLiteral("New Note with Tag"), [this, tag] {
            requestSelection(SidebarItem::makeTag(tag));
            sendCommand(QStringLiteral("new"));
        });
        menu->addSeparator();
        // Read when the menu is built; the action sets the opposite of what its title was based
        // on.
        const bool pinned = pinnedTagsRaw().contains(tag);
        add(pinned ? QStringLiteral("Unpin Tag") : QStringLiteral("Pin Tag"),
            [tag, pinned] { setPinned(tag, !pinned); });
        menu->addSeparator();
        add(QStringLiteral("Rename Tag…"), [this, tag] { beginRename(tag); });
        add(QStringLiteral("Copy Tag"), [tag] {
            QClipboard *clipboard = QGuiApplication::clipboard();
            clipboard->clear();
            clipboard->setText(TagParser::literal(tag));
        });
        menu->addSeparator();
        add(QStringLiteral("Delete Tag…"), [this, tag] {
            beginDelete(tag);
        })->setObjectName(QStringLiteral("destructive"));
        break;
    }
    // An extra entry with a menu of its own has been dealt with at the top, so what gets here has
    // none.
    case Entry::Kind::header:
    case Entry::Kind::extra: return nullptr;
    }
    return menu;
}

// Swaps a favourite with its neighbour, step being -1 for up and 1 for down, and stores the new
// order.
void SidebarView::moveFavorite(const QString &key, int step)
{
    NoteStore *s = store();
    QStringList keys = shownFavoriteKeys();
    const qsizetype at = keys.indexOf(key);
    const qsizetype other = at + step;
    // An unknown key or a step past either end is dropped here. The menu disables such moves, but
    // the order may have changed since it was built.
    if (!s || at < 0 || other < 0 || other >= keys.size())
        return;
    keys.swapItemsAt(at, other);
    s->favoriteKeys().reorder(keys);
}

// ---- Tag rename and delete ----

void SidebarView::setNewTagName(const QString &text)
{
    // Works with or without an open dialog: the name is kept here, and the field follows if there
    // is one.
    m_newTagName = text;
    // Setting the same text again would move the cursor for nothing. A real change comes back
    // through textChanged, which stores the same value once more.
    if (m_renameField && m_renameField->text() != text)
        m_renameField->setText(text);
}

void SidebarView::beginRename(const QString &tag)
{
    // Must come before the two assignments below, because it clears m_renaming.
    closeRenameDialog();
    m_newTagName = tag;
    m_renaming = tag;
    auto *dialog = new QDialog(window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setObjectName(QStringLiteral("renameTag"));
    dialog->setWindowTitle(QStringLiteral("Rename Tag"));
    dialog->setWindowModality(Qt::WindowModal);
    auto *layout = new QVBoxLayout(dialog);
    auto *title = new QLabel(QStringLiteral("Rename Tag"), dialog);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    layout->addWidget(title);
    auto *message = new QLabel(
        QStringLiteral("Every note using #") + tag + QStringLiteral(" is updated, including nested tags."), dialog);
    message->setWordWrap(true);
    message->setTextFormat(Qt::PlainText);
    layout->addWidget(message);
    // The dialog owns the field and deletes it when it closes, so m_renameField has to be cleared
    // whenever the dialog goes.
    m_renameField = new QLineEdit(m_newTagName, dialog);
    m_renameField->setPlaceholderText(QStringLiteral("Tag name"));
    m_renameField->selectAll();
    // Keeps m_newTagName equal to what is typed; commitRename() reads that and never the field
    // itself.
    connect(m_renameField, &QLineEdit::textChanged, this, [this](const QString &text) { m_newTagName = text; });
    layout->addWidget(m_renameField);
    auto *buttons = new QDialogButtonBox(dialog);
    buttons->addButton(QDialogButtonBox::Cancel);
    QPushButton *rename = buttons->addButton(QStringLiteral("Rename"), QDialogButtonBox::AcceptRole);
    rename->setDefault(true);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &SidebarView::commitRename);
    connect(buttons, &QDialogButtonBox::rejected, this, &SidebarView::closeRenameDialog);
    // Dismissed any other way, the dialog is simply gone.
    connect(dialog, &QDialog::finished, this, [this, dialog] {
        // Tells this dialog from a newer one: a late finished signal from an old dialog must not
        // wipe the state of the rename that followed. When closeRenameDialog() did the closing,
        // the pointer is already null and nothing is left to do.
        if (m_renameDialog == dialog) {
            m_renaming.reset();
            m_renameField = nullptr;
        }
    });
    m_renameDialog = dialog;
    // open() returns at once; the answer comes later through the connections above.
    dialog->open();
    m_renameField->setFocus();
}

void SidebarView::closeRenameDialog()
{
    m_renaming.reset();
    m_renameField = nullptr;
    if (QDialog *d = m_renameDialog) {
        // Cleared before close(), because closing emits finished, whose handler compares this
        // pointer. May be called with no dialog open, and then only resets the state.
        m_renameDialog = nullptr;
        d->close();
    }
}

void SidebarView::commitRename()
{
    // With no rename under way this only closes the dialog. It closes after a failed rename too,
    // once the error has been shown.
    if (m_renaming) {
        // Copied, since closeRenameDialog() resets the optional and the old name is still needed
        // for the selection.
        const QString old = *m_renaming;
        NoteStore *s = store();
        const Result<void> done = s ? s->renameTag(old, m_newTagName) : Result<void>();
        if (!done.ok()) {
            Platform::presentError(done.error());
        } else {
            // The selection stays on the renamed tag, or on the same tag below it.
            const QString renamed = typedTagName(m_newTagName);
            // With "work" renamed to "job", a selected "work/plan" keeps what follows the old
            // name, "/plan", and becomes "job/plan". A selection outside the family is left alone.
            if (m_selection.isTag() && inFamily(m_selection.text(), old) && !renamed.isEmpty())
                requestSelection(SidebarItem::makeTag(renamed + m_selection.text().mid(old.size())));
        }
    }
    closeRenameDialog();
}

void SidebarView::beginDelete(const QString &tag)
{
    // Closes an earlier question first; as this clears m_deleting, the new tag is set after it.
    closeDeleteDialog();
    m_deleting = tag;
    QMessageBox *box = destructiveQuestion(
        window(), QStringLiteral("deleteTag"), QStringLiteral("Delete #") + tag + QStringLiteral("?"),
        QStringLiteral("The tag is removed from the text of every note. The notes themselves are kept."),
        QStringLiteral("Delete Tag"), [this] { commitDelete(); });
    // Relies on the button's signal coming before finished: commitDelete() still needs m_deleting,
    // which is dropped here. The comparison keeps an old box from clearing the tag of a newer one.
    connect(box, &QDialog::finished, this, [this, box] {
        if (m_deleteDialog == box)
            m_deleting.reset();
    });
    m_deleteDialog = box;
    box->open();
}

QMessageBox *SidebarView::deleteDialog() const
{
    // The member is held as a plain dialog; the cast gives null when no question is open.
    return qobject_cast<QMessageBox *>(m_deleteDialog.data());
}

QMessageBox *SidebarView::emptyTrashDialog() const
{
    return qobject_cast<QMessageBox *>(m_emptyTrashDialog.data());
}

void SidebarView::closeDeleteDialog()
{
    m_deleting.reset();
    if (QDialog *b = m_deleteDialog) {
        // Cleared before close(), for the same reason as in closeRenameDialog(): the finished
        // handler then sees that the box is no longer the current one.
        m_deleteDialog = nullptr;
        b->close();
    }
}

void SidebarView::commitDelete()
{
    if (m_deleting) {
        // Copied, so the name stays valid for the selection check whatever the store's change sets
        // off.
        const QString tag = *m_deleting;
        if (NoteStore *s = store())
            s->deleteTag(tag);
        // The selected tag, or the one above it, has just been deleted, so the selection falls
        // back to all notes.
        if (m_selection.isTag() && inFamily(m_selection.text(), tag))
            requestSelection(SidebarItem(SidebarItem::notes));
    }
    // The box isn't closed here: a message box closes itself after a button is clicked.
    m_deleting.reset();
}

// ---- Emptying the Trash ----

void SidebarView::askEmptyTrash()
{
    // While the question is open, asking again does nothing, so there are never two of them.
    if (m_emptyTrashDialog)
        return;
    // True for as long as the question is open; the finished handler clears it for either answer.
    m_confirmEmptyTrash = true;
    QMessageBox *box = destructiveQuestion(
        window(), QStringLiteral("emptyTrash"), QStringLiteral("Permanently delete the notes in the Trash?"),
        QStringLiteral("This can't be undone."), QStringLiteral("Empty Trash"), [this] {
            // The store is looked up at the click rather than captured, so the library open at
            // that moment is the one emptied.
            if (NoteStore *s = store())
                s->emptyTrash();
        });
    connect(box, &QDialog::finished, this, [this] { m_confirmEmptyTrash = false; });
    m_emptyTrashDialog = box;
    box->open();
}

// ---- Drops ----

bool SidebarView::acceptsDrops(const QString &id) const
{
    // Answers by kind of row alone. What is being dragged isn't known here, so drop() may still
    // refuse after this said yes.
    const Entry *e = entry(id);
    if (!e)
        return false;
    switch (e->kind) {
    case Entry::Kind::favorite:
    case Entry::Kind::shared:
    case Entry::Kind::pinned:
    case Entry::Kind::tag: return true;
    // Of the locations, only the open library's own folder takes drops, because notes and folders
    // are moved within one store.
    case Entry::Kind::location:
        return m_feed->libraryKind() == LibraryFeed::Kind::folder
            && QDir::cleanPath(e->key) == QDir::cleanPath(m_feed->libraryFolder());
    default: return false;
    }
}

QList<QUuid> SidebarView::knownNotes(const QStringList &texts) const
{
    // A text from outside may look like a note id; only the store's own notes are taken.
    QList<QUuid> ids;
    for (const QString &t : texts) {
        // A text that isn't an id parses to a null id and is skipped. Duplicates are dropped too,
        // and the order of the rest is kept.
        const QUuid id(t);
        if (!id.isNull() && m_feed->note(id) && !ids.contains(id))
            ids << id;
    }
    return ids;
}

bool SidebarView::drop(const QString &id, const QStringList &texts, qreal y)
{
    const Entry *found = entry(id);
    // Checked again, so that a drop follows the same rule even if it wasn't asked about
    // beforehand.
    if (!found || !acceptsDrops(id))
        return false;
    // A copy, because the moves below may rebuild the entries while the key is still needed.
    const Entry e = *found;
    switch (e.kind) {
    case Entry::Kind::favorite: {
        // The first text decides: with the favourite prefix the drop reorders the list, otherwise
        // it is taken as notes and folders to move.
        if (!texts.isEmpty() && texts.first().startsWith(DragPayload::favoritePrefix)) {
            // A favourite dragged onto another: it goes before this row, or after it when dropped
            // on the lower half.
            const QString dragged = texts.first().mid(DragPayload::favoritePrefix.size());
            QStringList keys = shownFavoriteKeys();
            // A key that isn't shown, or a row dropped onto itself, changes nothing.
            if (!keys.contains(dragged) || dragged == e.key)
                return false;
            // Removed before the target is looked up, so that the index is right for the shortened
            // list. With A, B, C and A dropped on C, what remains is B, C and C is at 1: the upper
            // half gives B, A, C and the lower half B, C, A.
            keys.removeAll(dragged);
            const qsizetype at = keys.indexOf(e.key);
            if (at < 0)
                return false;
            keys.insert(y > SidebarRow::height / 2 ? at + 1 : at, dragged);
            store()->favoriteKeys().reorder(keys);
            return true;
        }
        const auto item = favoriteItem(e.key);
        // Other drags move into the place the favourite stands for; one without a sidebar item
        // can't take them.
        if (item && item->sidebarItem)
            return moveDropped(texts, item->sidebarItem->text());
        return false;
    }
    case Entry::Kind::location: return moveDropped(texts, QString());
    // The row's id is the prefix followed by the folder: "shared:Recipes/Soup" gives
    // "Recipes/Soup".
    case Entry::Kind::shared: return moveDropped(texts, id.mid(QStringLiteral("shared:").size()));
    case Entry::Kind::pinned:
    case Entry::Kind::tag: return dropNotes(texts, e.key);
    default: return false;
    }
}

// Moves each folder and note it recognizes and skips the other texts. True means at least one was
// moved.
bool SidebarView::moveDropped(const QStringList &texts, const QString &folder)
{
    NoteStore *s = store();
    if (!s)
        return false;
    bool moved = false;
    for (const QString &t : texts) {
        if (t.startsWith(DragPayload::folderPrefix)) {
            // Only a folder of this library moves, never a path some drag made up.
            const QString path = t.mid(DragPayload::folderPrefix.size());
            // A folder the store doesn't list is passed over without ending the loop, so the rest
            // of the drag still goes through.
            if (!s->folders().contains(path))
                continue;
            // The call stands left of the "||" on purpose: the other way round, once one item had
            // moved, the remaining folders would be skipped.
            moved = s->moveFolder(path, folder).has_value() || moved;
        } else if (const QList<QUuid> ids = knownNotes({t}); !ids.isEmpty()) {
            s->moveNote(ids.first(), folder);
            moved = true;
        }
    }
    return moved;
}

bool SidebarView::dropNotes(const QStringList &texts, const QString &tag)
{
    // Folder texts don't yield ids, so a drag of folders alone is refused.
    const QList<QUuid> ids = knownNotes(texts);
    if (ids.isEmpty())
        return false;
    if (NoteStore *s = store()) {
        // The notes are tagged in one call, so a failure is reported once and not for each note.
        if (const Result<void> done = s->addTag(tag, ids); !done.ok())
            Platform::presentError(done.error());
    }
    // The drop counts as taken once it held known notes, even if adding the tag failed; the user
    // has seen the error by then.
    return true;
}
