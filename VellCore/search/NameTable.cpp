#include "search/NameTable.h"

#include <array>

#include "notes/Note.h"

NameTable::Row NameTable::row(const Note &note)
{
    const FoldedNames::Names &names = note.foldedName();
    return Row{&names, names.letters, FuzzyMatch::orderOf(note.modified()), note.trashed(), note.isActive()};
}

NameTable::NameTable(const QList<Note> &notes, FoldedNames &names, qint64 version) : NameTable(notes, version)
{
    Q_UNUSED(names);
}

NameTable::NameTable(const QList<Note> &notes, qint64 version) : m_version(version), m_notes(notes)
{
    m_rows.reserve(size_t(m_notes.size()));
    for (const Note &note : std::as_const(m_notes))
        m_rows.push_back(row(note));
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
