#include "search/FoldedNames.h"

#include "notes/Note.h"

// Notes are copied with their strings shared, so a kept name is nearly always the same string
// as the note's: comparing where the characters live settles it without reading them.
bool FoldedNames::same(const QString &kept, const QString &now)
{
    return (kept.constData() == now.constData() && kept.size() == now.size()) || kept == now;
}

bool FoldedNames::same(const std::optional<QString> &kept, const std::optional<QString> &now)
{
    if (kept.has_value() != now.has_value())
        return false;
    return !kept || same(*kept, *now);
}

bool FoldedNames::holds(Entry &e, const Note &note)
{
    if (!same(e.title, note.title()) || !same(e.file, note.fileURL()))
        return false;
    // Equal texts in other strings: keep the note's, so the next look is the quick one. Only
    // then: assigning a string costs two atomic counts even when it is the same one.
    if (e.title.constData() != note.title().constData())
        e.title = note.title();
    if (e.file && note.fileURL() && e.file->constData() != note.fileURL()->constData())
        e.file = note.fileURL();
    return true;
}

FoldedNames::Entry &FoldedNames::entry(const Note &note, qsizetype position)
{
    if (position < 0)
        return entry(note);
    if (size_t(position) >= m_slots.size())
        m_slots.resize(size_t(position) + 1);
    Slot &slot = m_slots[size_t(position)];
    if (slot.filled && slot.id == note.id() && holds(slot.entry, note))
        return slot.entry;
    // Another note here, or this one renamed: the table by id has it when it only moved.
    slot.entry = entry(note);
    slot.id = note.id();
    slot.filled = true;
    return slot.entry;
}

FoldedNames::Entry &FoldedNames::entry(const Note &note)
{
    auto it = m_entries.find(note.id());
    if (it != m_entries.end() && holds(*it, note))
        return *it;
    Entry e;
    e.title = note.title();
    e.file = note.fileURL();
    return *m_entries.insert(note.id(), std::move(e));
}

const FoldedNames::Names &FoldedNames::of(const Note &note, qsizetype position)
{
    Q_UNUSED(position);
    return note.foldedName();
}

std::optional<FuzzyMatch::Tier> FoldedNames::pathTier(const Note &note, const QString &foldedQuery, bool asciiQuery,
                                                      qsizetype position)
{
    Entry &e = entry(note, position);
    if (!e.path || !same(e.folder, note.folderPath())) {
        e.folder = note.folderPath();
        e.path = FuzzyMatch::fold(note.folderPath() + u'/' + note.fileName().value_or(note.title()));
        e.asciiPath = FuzzyMatch::isAscii(*e.path);
    }
    return FuzzyMatch::tierPrepared(foldedQuery, asciiQuery, *e.path, e.asciiPath);
}

std::optional<FuzzyMatch::Tier> FoldedNames::titleOrFileTier(const Note &note, const QString &foldedQuery,
                                                             bool asciiQuery, qsizetype position)
{
    const Names &names = of(note, position);
    std::optional<FuzzyMatch::Tier> best
        = FuzzyMatch::tierPrepared(foldedQuery, asciiQuery, names.title, names.asciiTitle);
    if (names.hasFile && !names.stemIsTitle) {
        const auto byFile = FuzzyMatch::tierPrepared(foldedQuery, asciiQuery, names.stem, names.asciiStem);
        if (byFile && (!best || *byFile > *best))
            best = byFile;
    }
    return best;
}

void FoldedNames::trim(qsizetype live)
{
    if (m_entries.size() > 2 * live + 1024)
        m_entries.clear();
    if (m_slots.size() > size_t(2 * live + 1024))
        m_slots.clear();
}
