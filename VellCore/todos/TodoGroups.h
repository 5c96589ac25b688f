#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "notes/Note.h"
#include "todos/TodoItem.h"

class WorkerPool;
struct TodoNoteRecord;

// The to-dos of a set of notes and every list of them the system shows: today, this evening,
// the upcoming days, someday, anytime by note, all open ones and the logbook. A plain value built
// from the notes it is given (it leaves none out: the caller excludes trashed or archived ones);
// each list is worked out for the current day whenever it is read, so the lists move on at
// midnight without a rebuild. Safe to build and read on any thread.
//
// Building from the previous collection reuses what it knew of every unchanged note, and the
// lists it had already sorted for the same day, so one edited note costs little more than that
// note.
class TodoGroups
{
public:
    struct UpcomingDay
    {
        QDateTime day; // the start of that day
        QList<TodoItem> items;
    };
    struct NoteGroup
    {
        Note note;
        QList<TodoItem> items;
    };
    struct Section
    {
        std::optional<QString> heading;
        QList<TodoItem> items;
    };

    TodoGroups();
    explicit TodoGroups(const QList<Note> &notes);
    TodoGroups(const QList<Note> &notes, const TodoGroups &previous);
    // The same over notes held elsewhere: only new or changed notes are copied.
    TodoGroups(const std::vector<const Note *> &notes, const TodoGroups &previous);

    // Every to-do of every note: notes in the order given, each note's to-dos in line order.
    QList<TodoItem> items() const;
    QList<TodoItem> open() const;
    QList<TodoItem> todayAll() const;
    QList<TodoItem> today() const;
    // The same items one at a time, for a reader that keeps less of each than the item: a long
    // list of them would be held only to be read once.
    void today(const std::function<void(const TodoItem &)> &each) const;
    // The first `limit` of them (a list's first screen), without reading the rest.
    QList<TodoItem> todayHead(int limit) const;
    int todayCount() const;
    // How many of today's rows are open, counted without making their items.
    int todayOpen() const;
    QList<TodoItem> evening() const;
    QList<UpcomingDay> upcoming() const;
    QList<TodoItem> someday() const;
    QList<NoteGroup> anytime() const;
    QList<TodoItem> logbook() const;
    // The sizes of open() and logbook(), counted without making their items.
    int openTotal() const;
    int logbookTotal() const;

    // The to-do of a note's line, and the lines of the to-dos nested directly under it.
    std::optional<TodoItem> item(const QUuid &note, int line) const;
    QList<int> children(const QUuid &note, int line) const;
    bool isEmpty() const { return m_records.empty(); }
    // Whether both hold the same records in the same order, one built from the other with nothing
    // changed: on the same day every list of theirs is the same.
    bool sameAs(const TodoGroups &other) const { return m_cache == other.m_cache; }
    // Whether a collection made from these notes would hold the same notes as this one, in the
    // same order: notes without to-dos are passed over as building passes them over.
    bool isOf(const QList<Note> &notes) const;
    bool isOf(const std::vector<const Note *> &notes) const;

    // Items whose own box is open; done steps shown under an open parent don't count.
    static int openCount(const QList<TodoItem> &items);
    // A note's to-dos under the headings above them, in the order given; a level-one heading that
    // opens the note names it and starts no section.
    static QList<Section> bySection(const Note &note, const QList<TodoItem> &items);
    // The threads large collections and the lists made from them are shared among: a pool of their
    // own, as drawing waits on the global pool's threads.
    static WorkerPool &pool();
    // Reads the headings of every group's note at once (a file each, shared among threads), ahead
    // of a pass that needs them in turn.
    static void readHeadings(const QList<NoteGroup> &groups);
    // A collection of the notes of a library's list as just read (in the list's order), made ahead
    // on the reading thread with today's lists sorted, for the next list of those notes to build
    // on. Kept until taken; a newer one replaces it.
    static void makeAhead(const std::vector<const Note *> &listed);
    // The collection made ahead, if any, let go of here: empty when there is none.
    static TodoGroups takeAhead();
    // Time order: reminder, else deadline, else the distant past, earlier first; equal times by
    // note id text, then line.
    static bool timeOrder(const TodoItem &a, const TodoItem &b);

private:
    struct Sorted;
    struct Cache;
    using Record = std::shared_ptr<const TodoNoteRecord>;

    std::shared_ptr<const Sorted> sorted() const;
    // The sorted lists with today's rows made.
    std::shared_ptr<const Sorted> todayRows() const;
    int recordIndex(const QUuid &note) const;

    const QHash<QUuid, int> &index() const;

    std::vector<Record> m_records; // notes with to-dos, in the order given
    std::shared_ptr<Cache> m_cache;
};
