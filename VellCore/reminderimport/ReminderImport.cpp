#include "reminderimport/ReminderImport.h"

#include "notes/Note.h"
#include "reminderimport/ReminderMarkdown.h"
#include "store/NoteStore.h"

namespace ReminderImport {

QString cleanName(const QString &name)
{
    QString cleaned = name;
    cleaned.replace(u'/', u'-').replace(u':', u'-');
    cleaned = cleaned.trimmed();
    return cleaned.isEmpty() ? QStringLiteral("Untitled") : cleaned;
}

namespace {

// The list's note from an earlier import. A note is titled by its heading, which keeps the list's
// name as it is, so a name with "/" or ":" is looked for by that title too: by the cleaned file
// name alone a second import would never find the note it made and would copy every task again.
std::optional<Note> existingNote(const NoteStore &store, const QString &folder, const QString &title,
                                 const std::optional<QString> &headingTitle)
{
    for (const Note &n : store.notes()) {
        if (n.archived() || n.trashed() || n.folderPath() != folder)
            continue;
        if (n.title() == title || (headingTitle && n.title() == *headingTitle))
            return n;
    }
    return std::nullopt;
}

} // namespace

ReminderImportResult importReminders(NoteStore &store, const QList<ImportedList> &lists, const QString &into)
{
    ReminderImportResult result;
    result.folder = into;
    for (const ImportedList &list : lists) {
        const bool builtIn = !store.library().isFolder();
        QString folder;
        if (!builtIn)
            folder = list.group ? into + u'/' + cleanName(*list.group) : into;
        const QString title = cleanName(list.title);
        const int total = int(list.all().size());

        const QString text = ReminderMarkdown::note(list);
        const std::optional<QString> headingTitle = Note::Head::of(text).headingTitle;
        if (const std::optional<Note> found = existingNote(store, folder, title, headingTitle)) {
            if (const std::optional<QString> held = found->loadText(false)) {
                if (const auto merged = ReminderMarkdown::merge(list, *held)) {
                    // A refused edit (the file is being rewritten from outside) is told by the
                    // store; its tasks are not counted as added.
                    if (!store.updateText(found->id(), merged->text, true))
                        continue;
                    result.notesUpdated += 1;
                    result.added += merged->added;
                    result.alreadyThere += total - merged->added;
                } else {
                    result.alreadyThere += total;
                }
                continue;
            }
        }
        if (total == 0)
            continue;
        // Named after the list at once, made unique in its folder ("Groceries 2"), and not renamed
        // later after its heading.
        store.createNamed(title, folder, text);
        result.notesCreated += 1;
        result.added += total;
    }
    if (store.library().isFolder() && !store.library().isSynced())
        store.rescan(true);
    return result;
}

} // namespace ReminderImport
