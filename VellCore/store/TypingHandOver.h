#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>
#include <functional>
#include <optional>

class Note;
class NoteStore;

// The hand-over of typed text between the editor and the store. A key hands the store a way to
// take the editor's text, not the text: it is taken when something reads the note (a view, a
// save, a query) or the store changes the note itself, once per edit at most. A typed text's stamp
// and derived fields wait the same way, and a long one is derived on a worker.
class TypingHandOver
{
public:
    // Gives the editor's text; `held` is the note's own hold on the text it handed over last, when
    // the editor takes it to write that copy again in place.
    using Source = std::function<std::optional<QString>(QString &held)>;

    // A typed text this long (in characters) is stamped and derived on a worker at a pause, so the
    // main thread never makes a pass over it; until then the note keeps the earlier text's fields.
    static constexpr qsizetype settleAsideLength = 256 * 1024;

    explicit TypingHandOver(NoteStore &store) : m_store(store) { }

    // A key in the note: the editor's text is taken from `source` when next read.
    void type(const QUuid &id, Source source, bool takesHeld);
    // Holds the editor's text of the note typed in, if a key came since it was last taken.
    void take() const;
    // Takes the editor's text and forgets where it comes from, before the store changes the note
    // itself or something replaces its text whole.
    void drop();
    // Whether a change the store makes now is the typing's own (it must not drop the editor).
    bool marking() const { return m_marking; }

    // The note holds a typed text whose fields wait until something reads it.
    void markUnsettled(const QUuid &id) const;
    bool hasUnsettled() const { return !m_unsettled.isEmpty(); }
    // Derives the fields of every typed text now, a long one aside.
    void settle() const;

private:
    // Starts deriving the note's held text aside unless a text of the note is being derived.
    void settleAside(const Note &note, const QString &text) const;
    // Takes the fields derived aside when the note still holds the text they were derived from.
    void settledAside(const Note &settled);

    NoteStore &m_store;
    // Notes holding a typed text whose stamp and derived fields wait until something reads them:
    // a keystroke costs the edit, not a pass over the whole text.
    mutable QList<QUuid> m_unsettled;
    // The texts being derived aside, by note.
    mutable QHash<QUuid, QString> m_settlingAside;
    // The note typed in and its editor's text, taken when read.
    std::optional<QUuid> m_id;
    Source m_source;
    // Whether m_source is given the note's own hold on its text to let go of.
    bool m_takesHeld = false;
    // Whether a key came since the editor's text was last taken.
    mutable bool m_fresh = false;
    bool m_marking = false;
};
