#pragma once

#include <QStringList>

class NoteStore;

// The names to-dos of the library are assigned to, offered by the schedule picker: lower-cased,
// each once, sorted; gathered again at most once a minute, since it walks every to-do.
QStringList knownAssignees(const NoteStore &store);
