/*
 * Walks the tree of imported tasks recursively, a parent before its children, either to copy the
 * tasks into a flat list or to count them in place.
 */
#include "reminderimport/ImportedList.h"

namespace {
// The copies keep their children, so a reader of the flat list must not descend into them again,
// or subtasks count twice.
void appendDescendants(const ImportedReminder &reminder, QList<ImportedReminder> &out)
{
    for (const ImportedReminder &child : reminder.children) {
        out.append(child);
        appendDescendants(child, out);
    }
}
} // namespace

QList<ImportedReminder> ImportedReminder::descendants() const
{
    QList<ImportedReminder> out;
    appendDescendants(*this, out);
    return out;
}

int ImportedReminder::descendantCount() const
{
    int n = 0;
    for (const ImportedReminder &child : children)
        n += 1 + child.descendantCount();
    return n;
}

QList<ImportedReminder> ImportedList::all() const
{
    QList<ImportedReminder> out;
    for (const ImportedSection &section : sections) {
        for (const ImportedReminder &reminder : section.reminders) {
            out.append(reminder);
            appendDescendants(reminder, out);
        }
    }
    return out;
}

namespace {
// Descends whether or not the parent matches: an open subtask under a done task still counts as
// open, so both counts add up to the size of all().
int countDone(const QList<ImportedReminder> &reminders, bool done)
{
    int n = 0;
    for (const ImportedReminder &r : reminders)
        n += (r.done == done ? 1 : 0) + countDone(r.children, done);
    return n;
}
} // namespace

int ImportedList::openCount() const
{
    int n = 0;
    for (const ImportedSection &section : sections)
        n += countDone(section.reminders, false);
    return n;
}

int ImportedList::doneCount() const
{
    int n = 0;
    for (const ImportedSection &section : sections)
        n += countDone(section.reminders, true);
    return n;
}
