#pragma once

#include <QList>
#include <QString>
#include <optional>
#include <vector>

#include "search/FoldedNames.h"

class Note;

// The names of one version of a note list, folded, by place, each with the set of characters it
// holds: a typed query can only match a name holding every character it types, so one test of two
// numbers drops nearly every note before its names are read. Read-only once made, so any thread
// may read it.
//
// Every keystroke reads the names of thousands of notes, so what it reads lies in a few flat
// arrays in place order (the character sets, then one text of every folded title and file name
// end to end with their bounds) rather than behind each note's own strings, which live wherever
// the notes were made: the pass streams through memory instead of waiting on it at every note.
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

    // What ranking a keystroke reads of the note at a place, from the flat arrays.
    quint64 lettersAt(qsizetype i) const { return m_letters[size_t(i)]; }
    bool trashedAt(qsizetype i) const { return m_flags[size_t(i)] & trashedFlag; }
    qint64 orderAt(qsizetype i) const { return m_rows[size_t(i)].order; }
    QStringView titleAt(qsizetype i) const { return span(2 * size_t(i)); }
    bool asciiTitleAt(qsizetype i) const { return m_flags[size_t(i)] & asciiTitleFlag; }
    // Whether the file name is matched apart from the title: the note has a file, and its name
    // folds to another text.
    bool byStemAt(qsizetype i) const { return m_flags[size_t(i)] & byStemFlag; }
    // The folded file name without its extension, where `byStemAt`; else empty.
    QStringView stemAt(qsizetype i) const { return span(2 * size_t(i) + 1); }
    bool asciiStemAt(qsizetype i) const { return m_flags[size_t(i)] & asciiStemFlag; }

    // The characters of a folded text, one bit each (a bit may stand for several).
    static quint64 letters(QStringView folded);
    // The characters a folded query needs in a name it matches; none when the query is not plain
    // printable ASCII, whose characters always map one to one onto what they match.
    static std::optional<quint64> needed(const QString &foldedQuery);
    static bool holds(quint64 letters, quint64 needed) { return (letters & needed) == needed; }

    static FoldedNames::Names fold(const Note &note);

private:
    enum : quint8 { trashedFlag = 1, asciiTitleFlag = 2, asciiStemFlag = 4, byStemFlag = 8 };
    static Row row(const Note &note);
    QStringView span(size_t bound) const
    {
        return QStringView(m_text).sliced(m_bounds[bound], m_bounds[bound + 1] - m_bounds[bound]);
    }
    qint64 m_version;
    // A copy of the list, sharing its notes: rows point at the names these keep.
    QList<Note> m_notes;
    std::vector<Row> m_rows;
    std::vector<quint64> m_letters;
    std::vector<quint8> m_flags;
    // Each note's title, then its file name (empty unless matched apart), end to end: note i's
    // title is [m_bounds[2i], m_bounds[2i+1]) of the text, its file name up to m_bounds[2i+2].
    QString m_text;
    std::vector<qsizetype> m_bounds;
};
