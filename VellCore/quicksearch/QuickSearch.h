#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>

class Note;
class NoteStore;

// Quick open over the note store: folders by their last component, and notes by fuzzy title
// matches first and full-text hits after them, each hit with a short excerpt. Main thread.
class QuickSearch
{
public:
    struct NoteResults
    {
        QList<Note> notes;
        QHash<QUuid, QString> snippets;
    };

    static QStringList folders(const QString &query, NoteStore &store, int limit);
    static NoteResults notes(const QString &query, NoteStore &store, int names, int total);
    // About 40 characters before the first occurrence of the word and 60 after, on one line,
    // without Markdown marks; "…" where the text is cut. None when the word doesn't occur.
    static std::optional<QString> snippet(const QString &text, const QString &word);
};
