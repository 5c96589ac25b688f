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

FoldedNames::Entry &FoldedNames::entry(const Note &note)
{
    auto it = m_entries.find(note.id());
    if (it != m_entries.end() && same(it->title, note.title()) && same(it->file, note.fileURL())) {
        // Equal texts in other strings: keep the note's, so the next look is the quick one. Only
        // then: assigning a string costs two atomic counts even when it is the same one.
        if (it->title.constData() != note.title().constData())
            it->title = note.title();
        if (it->file && note.fileURL() && it->file->constData() != note.fileURL()->constData())
            it->file = note.fileURL();
        return *it;
    }
    Entry e;
    e.title = note.title();
    e.file = note.fileURL();
    e.names.title = FuzzyMatch::fold(note.title());
    e.names.asciiTitle = FuzzyMatch::isAscii(e.names.title);
    if (const std::optional<QString> stem = note.fileStem()) {
        e.names.hasFile = true;
        e.names.stem = FuzzyMatch::fold(*stem);
        e.names.asciiStem = FuzzyMatch::isAscii(e.names.stem);
    }
    return *m_entries.insert(note.id(), std::move(e));
}

const FoldedNames::Names &FoldedNames::of(const Note &note)
{
    return entry(note).names;
}

std::optional<FuzzyMatch::Tier> FoldedNames::pathTier(const Note &note, const QString &foldedQuery, bool asciiQuery)
{
    Entry &e = entry(note);
    if (!e.path || !same(e.folder, note.folderPath())) {
        e.folder = note.folderPath();
        e.path = FuzzyMatch::fold(note.folderPath() + u'/' + note.fileName().value_or(note.title()));
        e.asciiPath = FuzzyMatch::isAscii(*e.path);
    }
    return FuzzyMatch::tierPrepared(foldedQuery, asciiQuery, *e.path, e.asciiPath);
}

std::optional<FuzzyMatch::Tier> FoldedNames::titleOrFileTier(const Note &note, const QString &foldedQuery,
                                                             bool asciiQuery)
{
    const Names &names = of(note);
    std::optional<FuzzyMatch::Tier> best
        = FuzzyMatch::tierPrepared(foldedQuery, asciiQuery, names.title, names.asciiTitle);
    if (names.hasFile) {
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
}
