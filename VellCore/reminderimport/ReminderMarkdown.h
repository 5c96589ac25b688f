#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "reminderimport/ImportedList.h"

// Imported task lists as to-do notes: a heading with the list's name, "## " headings for sections,
// and task lines whose dates, repeats and tags are the note model's own markers, so imported
// to-dos remind and repeat like typed ones. Pure functions of their arguments (dates are written
// in the system time zone); any thread.
namespace ReminderMarkdown {

// The lines of one task and its subtasks, `depth` tabs in, without line feeds.
QStringList lines(const ImportedReminder &reminder, int depth);
// The whole text of a new note for the list.
QString note(const ImportedList &list);

struct Merged
{
    QString text;
    int added = 0; // subtasks included
};
// The note's text with the list's tasks that it doesn't hold yet; nothing when none is new.
std::optional<Merged> merge(const ImportedList &list, const QString &text);

// What a task and a to-do line are known by: the text without markers and tags, lower-cased.
QString titleKey(const QString &text);
// A tag made fit to follow "#": blanks inside become "_", leading "#" go.
QString tagWord(const QString &tag);

} // namespace ReminderMarkdown
