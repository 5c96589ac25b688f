#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>

class Note;
class NoteStore;
class SearchIndex;

// Quick open over the note store: folders by their last component, and notes by fuzzy title
// matches first and full-text hits after them, each hit with a short excerpt. Main thread.
class QuickSearch
{
public:
    struct NoteResults
    {
        QList<Note> notes;
        QHash<QUuid, QString> snippets;
        // Only the notes found by name: the full-text index has not ranked the text yet.
        bool textPending = false;
    };

    static QStringList folders(const QString &query, NoteStore &store, int limit);
    // With `textLater`, a text the index has not ranked yet gives the notes found by name alone,
    // marked pending, instead of waiting for the index: `rankText` then ranks it off the main
    // thread, and the same call answers in full.
    static NoteResults notes(const QString &query, NoteStore &store, int names, int total, bool textLater = false);
    // Ranks the text in the index, so that `notes` answers it at once. Any thread.
    static void rankText(const QString &query, SearchIndex *index, const QString &library);
    // About 40 characters before the first occurrence of the word and 60 after, on one line,
    // without Markdown marks; "…" where the text is cut. None when the word doesn't occur.
    static std::optional<QString> snippet(const QString &text, const QString &word);
};
