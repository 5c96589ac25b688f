#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>
#include <optional>
#include <vector>

#include "notes/Note.h"
#include "search/FuzzyMatch.h"

// Each note's place ("folder/file name") in the folded form typed queries are compared with, kept
// between queries, beside the title and file name each note keeps folded itself: folding
// thousands of names on every keystroke is what ranking spent its time on. A note's entry is
// folded again as soon as its file or folder differs from the one it was folded from, so a rename
// or a new note shows in the next query. One thread at a time.
//
// Callers that rank a list pass each note's position in it: entries are also kept in a flat array
// by position, so a note found where it was last time is checked by comparing its id and where its
// strings live, without hashing its id into a table of every note.
class FoldedNames
{
public:
    // A note keeps its own, folded when its title or file changes.
    using Names = Note::FoldedName;

    // `position`: the note's place in the list being ranked, or -1 for none.
    const Names &of(const Note &note, qsizetype position = -1);
    // The tier of a query (folded by the caller) in the note's "folder/file name" (the title for a
    // note without a file), folded.
    std::optional<FuzzyMatch::Tier> pathTier(const Note &note, const QString &foldedQuery, bool asciiQuery,
                                             qsizetype position = -1);

    // The better tier of the note's title and file name for a query folded by the caller;
    // `asciiQuery` is FuzzyMatch::isAscii of it.
    std::optional<FuzzyMatch::Tier> titleOrFileTier(const Note &note, const QString &foldedQuery, bool asciiQuery,
                                                    qsizetype position = -1);

    // Whether a kept text is still the note's: by where its characters live first, then by value.
    static bool same(const QString &kept, const QString &now);
    static bool same(const std::optional<QString> &kept, const std::optional<QString> &now);

    // Drops entries of notes no longer asked about once the cache far outgrows `live` notes.
    void trim(qsizetype live);

    // The latest notes ranked over these names, for a caller that knows which version of its
    // notes they were ranked from: asked again, the answer is the same.
    struct Ranking
    {
        qint64 version = -1;
        QString query;
        int limit = 0;
        QList<Note> notes;
    };
    Ranking lastRanking;

private:
    struct Entry
    {
        QString title;
        std::optional<QString> file;
        QString folder;
        std::optional<QString> path;
        bool asciiPath = true;
    };
    Entry &entry(const Note &note);
    Entry &entry(const Note &note, qsizetype position);
    // Whether a kept entry was folded from the note's current title and file; points it at the
    // note's own strings when they are equal texts elsewhere.
    static bool holds(Entry &e, const Note &note);

    struct Slot
    {
        QUuid id;
        bool filled = false;
        Entry entry;
    };

    QHash<QUuid, Entry> m_entries;
    std::vector<Slot> m_slots;
};
