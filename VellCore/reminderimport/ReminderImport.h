#pragma once

#include <QList>
#include <QString>

#include "reminderimport/ImportedList.h"

class NoteStore;

// Imported task lists into the open library: each list becomes one to-do note named after it, and
// a list whose note exists gets only the tasks the note doesn't hold yet, so importing again adds
// only what is new. Works in every kind of library. Main thread, like the store.
namespace ReminderImport {

// The folder the import sheet imports into.
inline const QString remindersFolder = QStringLiteral("Reminders");

// Never fails as a whole: a note that can't be read or renamed changes what happens to its list only.
ReminderImportResult importReminders(NoteStore &store, const QList<ImportedList> &lists, const QString &into);

// A list's or group's name as a note title or folder name: "/" and ":" become "-", "Untitled" for
// nothing.
QString cleanName(const QString &name);

} // namespace ReminderImport
