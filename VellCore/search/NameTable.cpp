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
    const size_t count = size_t(m_notes.size());
    m_rows.reserve(count);
    m_letters.reserve(count);
    m_flags.reserve(count);
    m_bounds.reserve(2 * count + 1);
    // About a title's length a note: measuring them first would visit every note twice, each
    // visit a wait on memory of its own, for what a few doublings of the text cost.
    m_text.reserve(qsizetype(count) * 24);
    m_bounds.push_back(0);
    for (const Note &note : std::as_const(m_notes)) {
        const Row r = row(note);
        const FoldedNames::Names &names = *r.names;
        const bool byStem = names.hasFile && !names.stemIsTitle;
        m_rows.push_back(r);
        m_letters.push_back(r.letters);
        m_flags.push_back(quint8((r.trashed ? trashedFlag : 0) | (names.asciiTitle ? asciiTitleFlag : 0)
                                 | (names.asciiStem ? asciiStemFlag : 0) | (byStem ? byStemFlag : 0)));
        m_text.append(names.title);
        m_bounds.push_back(m_text.size());
        if (byStem)
            m_text.append(names.stem);
        m_bounds.push_back(m_text.size());
    }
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
