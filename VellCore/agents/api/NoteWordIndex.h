#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <vector>

#include "notes/ContentStamp.h"

class Note;

// Which notes hold every word of a search, without reading every note's text each time: for each
// note, the distinct runs of word characters of its lower-cased title and text, kept by content
// stamp and refreshed for notes that changed since. A search word made only of word characters
// is a substring of a note exactly when it is a substring of one of those runs, so such words are
// answered from memory; other words narrow the notes the same way and are then checked against
// the text itself. Main thread.
class NoteWordIndex
{
public:
    // The notes, in their order, whose lower-cased title, a line feed and lower-cased text contain
    // every (lower-cased) word.
    QList<const Note *> filter(const QList<const Note *> &notes, const QStringList &words);

    // Forgets every note (another library, or a store of a test).
    void clear();

    static bool isWordCharacter(QChar c);

private:
    struct Entry
    {
        ContentStamp stamp;
        QString title;
        bool readable = true;
        std::vector<int> terms; // sorted
    };
    void refresh(const QList<const Note *> &notes);

    QHash<QUuid, Entry> m_entries;
    QHash<QString, int> m_ids;
    QStringList m_terms;
};
