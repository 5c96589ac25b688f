#include "search/NameTable.h"

#include <array>

#include "notes/Note.h"

namespace {

int bitOf(char16_t u)
{
    if (u >= 'a' && u <= 'z')
        return u - 'a';
    if (u >= '0' && u <= '9')
        return 26 + (u - '0');
    if (u < 0x80)
        return 36 + u % 27; // the other ASCII characters share bits 36 to 62
    return 63;
}

} // namespace

NameTable::Row NameTable::row(const Note &note, FoldedNames::Names names)
{
    Row row{std::move(names), 0, note.trashed(), note.isActive()};
    row.letters = letters(row.names.title);
    if (row.names.hasFile)
        row.letters |= letters(row.names.stem);
    return row;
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
    static const auto bits = [] {
        std::array<quint64, 128> out{};
        for (char16_t u = 0; u < 128; ++u)
            out[u] = quint64(1) << bitOf(u);
        return out;
    }();
    quint64 out = 0;
    for (QChar c : folded) {
        const char16_t u = c.unicode();
        out |= u < 128 ? bits[u] : quint64(1) << 63;
    }
    return out;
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
        out |= quint64(1) << bitOf(u);
    }
    return out;
}
