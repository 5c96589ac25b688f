#pragma once

#include <QList>
#include <QString>
#include <optional>
#include <vector>

#include "search/FoldedNames.h"

class Note;

// The names of one version of a note list, folded, in one flat array by place, each with the set
// of characters it holds: a typed query can only match a name holding every character it types,
// so one test of two numbers drops nearly every note before its names are read. The names are the
// notes' own (each note keeps its folded names), held through a copy of the list, so making the
// table copies no text. Read-only once made, so any thread may read it.
class NameTable
{
public:
    struct Row
    {
        // The note's own, in the table's copy of the notes, which nothing changes.
        const FoldedNames::Names *names = nullptr;
        quint64 letters = 0; // of the title and the file name together
        qint64 order = 0; // the modification as FuzzyMatch orders it
        bool trashed = false;
        bool active = false;
    };

    NameTable(const QList<Note> &notes, FoldedNames &names, qint64 version);
    // The same from the names each note keeps folded, without the store's kept places: for a
    // thread of its own, ahead of the first query.
    NameTable(const QList<Note> &notes, qint64 version);

    qint64 version() const { return m_version; }
    qsizetype size() const { return qsizetype(m_rows.size()); }
    const Row &at(qsizetype i) const { return m_rows[size_t(i)]; }

    // The characters of a folded text, one bit each (a bit may stand for several).
    static quint64 letters(QStringView folded);
    // The characters a folded query needs in a name it matches; none when the query is not plain
    // printable ASCII, whose characters always map one to one onto what they match.
    static std::optional<quint64> needed(const QString &foldedQuery);
    static bool holds(quint64 letters, quint64 needed) { return (letters & needed) == needed; }

    static FoldedNames::Names fold(const Note &note);

private:
    static Row row(const Note &note);
    qint64 m_version;
    // A copy of the list, sharing its notes: rows point at the names these keep.
    QList<Note> m_notes;
    std::vector<Row> m_rows;
};
