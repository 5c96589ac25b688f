#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "reminderimport/ImportedList.h"

// Reads task lists (iCalendar VTODO) from a vdir folder, as vdirsyncer and todoman keep them (a
// folder of lists, each a folder of ".ics" files), or from one ".ics" file, which may hold several
// lists. Only reads; never writes what it reads. Files are parsed by libical. Blocking: call it
// off the main thread. Any thread; one read shares nothing with another.
class RemindersReader
{
public:
    // A file above this is refused unread: a calendar of tasks is far smaller, and parsing one of
    // this size already takes several times its size in memory.
    static constexpr qint64 maxFileBytes = qint64(16) * 1024 * 1024;
    // Tasks, their alarms and an alarm's place nest four deep; a file nested deeper than this is
    // refused before it is parsed.
    static constexpr int maxNesting = 8;
    // Subtasks nest this deep at most; deeper ones join the subtasks at this depth.
    static constexpr int maxSubtaskDepth = 16;
    // How far below the chosen folder lists are looked for: a list, or an account of lists.
    static constexpr int maxFolderDepth = 2;

    // What was left out or read approximately: one sentence for each kind, naming the files.
    class Problems
    {
    public:
        enum Kind { unreadable, tooLarge, notUtf8, tooDeep, notCalendar, badValues, unknownZones };

        void add(Kind kind, const QString &file, int values = 1);
        void addZone(const QString &file, const QString &zone);
        // Another list's problems told with these, kind by kind.
        void append(const Problems &other);
        bool isEmpty() const { return m_order.isEmpty(); }
        QStringList lines() const;

    private:
        struct Entry
        {
            QStringList files;
            int values = 0;
        };
        QString reason(Kind kind, int n) const;

        QHash<int, Entry> m_entries;
        QList<Kind> m_order;
        QStringList m_zones;
    };

    struct Reading
    {
        QList<ImportedList> lists;
        // By list id: what was left out of each list, so that a list not imported tells nothing.
        QHash<QString, Problems> problems;
        // Set when the source itself can't be read; `lists` is then empty.
        std::optional<QString> failure;

        // The sentences for these lists together.
        QStringList problemsOf(const QList<ImportedList> &lists) const;
    };

    // Every list of `source` with its open tasks and, given a moment, those completed since then.
    // With `full`, subtasks nest under their parents (RELATED-TO), categories become tags and a
    // list inside an account folder gets the account as its group; without it each list is flat.
    static Reading read(const QString &source, const std::optional<QDateTime> &completedSince, bool full);
};
