#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>
#include <utility>

class Note;
class NoteStore;

// A typed search over notes: names scored first, then the full-text index's rank, with texts
// not yet indexed scanned instead. Keeps the excerpts of the hits and each note's folded names.
class NoteSearch
{
public:
    explicit NoteSearch(const NoteStore &store);

    // The notes that match every word of the query, best first; all of them for no words.
    QList<Note> search(const QString &query, const QList<Note> &notes);
    std::optional<QString> snippet(const QUuid &id) const;
    const QHash<QUuid, QString> &snippets() const { return m_snippets; }

private:
    int nameScore(const Note &note, const QStringList &words);
    const QStringList &foldedNames(const Note &note);

    const NoteStore &m_store;
    // Excerpts of the latest hits; an earlier query's stay until a later one replaces them.
    QHash<QUuid, QString> m_snippets;
    // Each note's names, as they were and folded.
    QHash<QUuid, std::pair<QStringList, QStringList>> m_foldedNames;
};
