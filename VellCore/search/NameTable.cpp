#include "search/NameTable.h"

#include <array>

#include "notes/Note.h"

NameTable::Row NameTable::row(const Note &note, FoldedNames::Names names)
{
    const quint64 letters = names.letters;
    return Row{std::move(names), letters, note.trashed(), note.isActive()};
}

NameTable::NameTable(const QList<Note> &notes, FoldedNames &names, qint64 version) : m_version(version)
{
    m_rows.reserve(size_t(notes.size()));
    for (qsizetype i = 0; i < notes.size(); ++i)
        m_rows.push_back(row(notes[i], names.of(notes[i], i)));
}

NameTable::NameTable(const QList<Note> &notes, qint64 version) : m_version(version)
{
    m_rows.reserve(size_t(notes.size()));
    for (const Note &note : notes)
        m_rows.push_back(row(note, fold(note)));
}

// The names the note keeps folded.
FoldedNames::Names NameTable::fold(const Note &note)
{
    return note.foldedName();
}

quint64 NameTable::letters(QStringView folded)
{
    return Note::letterSet(folded);
}

std::optional<quint64> NameTable::needed(const QString &foldedQuery)
{
    quint64 out = 0;
    for (QChar c : foldedQuery) {
        const char16_t u = c.unicode();
        // Blanks are skipped by the looser tiers: a query's blanks need nothing.
        if (u == ' ')
            continue;
        if (u < 0x20 || u >= 0x7F)
            return std::nullopt;
        out |= quint64(1) << Note::letterBit(u);
    }
    return out;
}
