#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <memory>
#include <optional>

#include "notes/Note.h"

class NameTable;
class NoteStore;
class SearchIndex;

// Quick open over the note store: folders by their last component, and notes by fuzzy title
// matches first and full-text hits after them, each hit with a short excerpt. Main thread, but for
// `answerText`.
class QuickSearch
{
public:
    // What the full-text rows of one text are found from, taken on the main thread so that they
    // can be found on another: the notes as they were, their names, and the notes the names took.
    struct TextQuestion
    {
        QString text; // trimmed
        qint64 version = -1;
        QString library;
        bool synced = false;
        SearchIndex *index = nullptr;
        QList<Note> notes;
        std::shared_ptr<const NameTable> names;
        QSet<QUuid> taken;
        int wanted = 0;
    };
    // The notes found by full text for a question, in order, by their place among its notes, with
    // their excerpts: what the store's search would have answered for the same notes.
    struct TextAnswer
    {
        QString text;
        qint64 version = -1;
        QString library;
        QList<qsizetype> places;
        QList<QUuid> ids;
        // Made by the index; else read from the notes' texts, for notes the store holds none of.
        QHash<QUuid, QString> snippets;
        bool fromIndex = false;
    };

    // What one bar keeps between its keystrokes: the names of the notes as last seen, the notes
    // the previous text could match, and the latest full-text answer. Main thread.
    class Memory;
    static std::shared_ptr<Memory> newMemory();
    // Keeps an answer found on another thread, for the next call of `notes` with the same text.
    static void keep(Memory &memory, std::shared_ptr<const TextAnswer> answer);
    // The notes whose names a thread can fold ahead of the first key, when the memory has no table
    // of them yet (`makeNames`, then `keep`).
    static std::optional<QList<Note>> namesWanted(Memory &memory, NoteStore &store);
    static std::shared_ptr<const NameTable> makeNames(const QList<Note> &notes, qint64 version);
    // Keeps a table made on another thread while it is still of the store's notes.
    static void keep(Memory &memory, NoteStore &store, std::shared_ptr<const NameTable> names);

    struct NoteResults
    {
        QList<Note> notes;
        QHash<QUuid, QString> snippets;
        // Only the notes found by name: the full-text rows are still to be found, from `question`.
        bool textPending = false;
        std::shared_ptr<const TextQuestion> question;
    };

    static QStringList folders(const QString &query, NoteStore &store, int limit);
    // With `textLater` (and a memory), a text whose full-text rows are not known yet gives the notes
    // found by name alone, marked pending, with the question that finds the rest off the main
    // thread (`answerText`); once its answer is kept, the same call answers in full. The names are
    // ranked over the memory's table when there is one.
    static NoteResults notes(const QString &query, NoteStore &store, int names, int total, bool textLater = false,
                             Memory *memory = nullptr);
    // Ranks the text in the index and finds the question's notes and excerpts. Any thread.
    static std::shared_ptr<const TextAnswer> answerText(const TextQuestion &question);
    // Ranks the text in the index, so that `notes` answers it at once. Any thread.
    static void rankText(const QString &query, SearchIndex *index, const QString &library);
    // About 40 characters before the first occurrence of the word and 60 after, on one line,
    // without Markdown marks; "…" where the text is cut. None when the word doesn't occur.
    static std::optional<QString> snippet(const QString &text, const QString &word);
};
