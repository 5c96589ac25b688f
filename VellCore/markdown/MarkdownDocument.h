#pragma once

#include "markdown/MarkdownHighlighter.h"
#include "markdown/StyledRuns.h"
#include "markdown/StyledText.h"

#include <QObject>
#include <QPointer>
#include <QTextDocument>
#include <functional>
#include <optional>
#include <utility>

class QTimer;

// Keeps a QTextDocument styled by a MarkdownHighlighter. The document's own undo stays off, so the
// formats written here never become undo steps; text edits follow the document's change signal, and
// each restyle writes to the document only the formats that differ from what it already carries.
class MarkdownDocument : public QObject
{
    Q_OBJECT
public:
    MarkdownDocument(QTextDocument *document, MarkdownHighlighter *highlighter, QObject *parent = nullptr);

    // Replaces the document's text (a note being opened) and styles all of it.
    void load(const QString &text, TextRange active = {Ranges::notFound, 0});
    // The same, but only the lines of `first` (the stretch the user sees first) are styled before it
    // returns, highlighted on their own where nothing outside them can change their look; the rest
    // of the note is highlighted and styled in short slices while the editor is idle.
    void load(const QString &text, TextRange active, TextRange first);
    // Restyles after an edit or a change of the highlighter's inputs.
    void restyle(TextRange active);
    // Whether an edit arrived since the last restyle, or the whole text waits for one.
    bool hasUnstyledEdits() const { return m_edits > 0 || m_fullRestyle; }
    // Whether parts of a note opened by the sliced load still wait for their styling.
    bool hasPendingStyle() const { return m_slicing && !m_ranged; }
    // Styles what still waits now; with `budgetMs`, stops once that much time went by.
    void styleSlice(qint64 budgetMs = -1);
    // How many characters (whole lines) a slice of a sliced load styles at least, up to
    // idleSliceLength; for a note styled by range, also how far the styled lines reach beyond what
    // the view shows.
    void setSliceLength(qsizetype characters) { m_sliceLength = qMax<qsizetype>(1, characters); }
    // Longer idle slices outlast the frame a key pressed meanwhile waits for (32,000 characters took
    // 14 ms).
    static constexpr qsizetype idleSliceLength = 8 * 1024;

    // A note this long is styled by range: only the lines the view shows and a margin around them,
    // and no idle work on the rest. Styling all of it would cost minutes and gigabytes for a note
    // of tens of megabytes, for lines the user may never look at; and once a note's finds number
    // tens of thousands, each key that moves and draws past all of them costs more than styling
    // the lines around the view (a megabyte: twice the key of the range).
    static constexpr qsizetype rangedFrom = 512 * 1024;
    void setRangedFrom(qsizetype characters) { m_rangedFrom = characters; }
    // Whether the note loaded last is styled by range.
    bool isRanged() const { return m_slicing && m_ranged; }
    // The view shows `shown`: a note styled by range gets the lines around it styled, unless they
    // are. True when it restyled (the decorations are then those around `shown`).
    bool show(TextRange shown);

    QTextDocument *document() const { return m_document; }
    // Whether the document's change now is this object's own writing (a load, styles): no edit.
    bool isWriting() const { return m_writing; }
    MarkdownHighlighter *highlighter() const { return m_highlighter; }
    // The whole text in one piece: closes the gap a key left in it, which moves the text after
    // the edit once. Readers of a few characters per key use the calls below instead.
    const QString &text() const
    {
        closeGap();
        return m_text;
    }
    qsizetype length() const { return m_text.size() - m_gap; }
    QChar at(qsizetype position) const { return m_text.at(position < m_gapAt ? position : position + m_gap); }
    QString mid(qsizetype position, qsizetype length) const;
    // A copy of the whole text that shares nothing with the document, made without closing the gap.
    QString copyText() const;
    // A hash of the text, read across the gap without closing it; equal to hashOf() of the same
    // characters.
    size_t textHash() const;
    static size_t hashOf(QStringView text);
    // The text as one string to hand to readers elsewhere, apart from the document's own buffer.
    // Brought up to the text when asked: a long text's earlier copy that no one else holds any
    // more gets only the characters edited since written into it, so handing over a long note
    // costs no fresh pages and no pass over what did not change. A copy someone still holds is
    // never written to.
    QString sharedCopy();
    // From this length on, copies handed out are kept to be brought up to the text later.
    static constexpr qsizetype keptCopyFrom = 64 * 1024;
    // Whether `text` is the shared copy and nothing was edited since it was made.
    bool isCurrentCopy(const QString &text) const;
    // `text`, equal to the document's text, becomes the shared copy.
    void adoptCopy(const QString &text);
    const QList<Decoration> &decorations() const { return m_decorations; }
    TextRange lastActive() const { return m_active; }

    // What the last restyle did: how many character runs and paragraphs it wrote, and whether it
    // restyled only the edited lines.
    struct Writes
    {
        int runs = 0;
        int paragraphs = 0;
        bool windowed = false;
    };
    Writes lastWrites() const { return m_writes; }

    // The text changed since the last call, as one stretch of the text now and the characters it
    // replaced, so a reader of each edit pays for the edit, not the note. None when nothing changed;
    // a format change from outside shows as a stretch whose characters are the same as before.
    struct Change
    {
        TextRange range;
        QString removed;
    };
    std::optional<Change> takeChange() { return std::exchange(m_change, std::nullopt); }

signals:
    void restyled();

private:
    void contentsChanged(int position, int removed, int added);
    void widenParagraphs(qsizetype from, qsizetype to);
    // Grows the change `takeChange` answers by an edit of the text as it stands before the edit.
    void noteChange(qsizetype position, qsizetype removed, qsizetype added);

    QPointer<QTextDocument> m_document;
    MarkdownHighlighter *m_highlighter;
    // The formats the document carries, as sorted runs.
    using Run = StyledRun;
    // The runs after an edit of the text as it stands before it; the characters added carry `typed`.
    void replaceRuns(qsizetype position, qsizetype removed, qsizetype added, const StyledText::Attributes &typed);
    // Records that the document carries the runs of `want` (by text position) over `range`.
    void spliceRuns(TextRange range, const QList<Run> &want);
    // The runs of a styled text whose first character is at `offset` of the note.
    static QList<Run> runsOf(const StyledText &styled, qsizetype offset);
    // Writes the formats of `want` over `range` where the document carries others; widens the
    // paragraph range to check where paragraphs differ. Runs of `want` not known are left alone.
    void writeRuns(QTextCursor &cursor, const QList<Run> &want, TextRange range);
    // Gives the paragraphs starting in `range` the paragraph style their first character carries.
    void writeParagraphs(QTextCursor &cursor, TextRange range);
    // The runs of `range` written into the document, the kept runs and the paragraphs.
    void writeStyled(QTextCursor &cursor, const QList<Run> &runs, TextRange range);
    void applyRuns(const QList<Run> &runs, TextRange range);
    void matchTabStops();
    void schedulePending();
    void clearEdits();
    // The text with a gap at the last edit, so that a key moves only the characters between it and
    // the edit before, not the whole text after it: m_text holds the text before the gap, m_gap
    // unused characters, then the rest.
    mutable QString m_text;
    mutable qsizetype m_gapAt = 0, m_gap = 0;
    // Puts the gap before the character at `position`.
    void moveGap(qsizetype position) const;
    void closeGap() const;
    // The text replaced at `position`, as an edit in the gap.
    void replaceText(qsizetype position, qsizetype removed, const QString &inserted);
    // A copy handed out earlier and where the text moved on from it: the characters before `from`
    // and, shifted by `shift`, from `to` on are still the copy's.
    struct HandedCopy
    {
        QString text;
        bool edited = false;
        qsizetype from = 0, to = 0, shift = 0;
        void edit(qsizetype position, qsizetype removed, qsizetype added);
    };
    // The copy last handed out, and the one before it: that one is often free again when the
    // last is still held (by a save, or as the base of a merge).
    HandedCopy m_copy, m_spare;
    // Writes the edits since into `copy` when no one else holds it; false when it can't.
    bool refresh(HandedCopy &copy) const;
    // Whether the edit leaves the characters as they are (a change of formats).
    bool sameText(qsizetype position, qsizetype removed, const QString &inserted) const;
    // The characters of [from, to) into `out`, across the gap.
    void copyRange(qsizetype from, qsizetype to, QChar *out) const;
    // The text to `end` in one piece, borrowed from the document's own buffer (no copy): it is
    // valid until the text changes, and its end stands for the text's end. The whole text when
    // `end` reaches it.
    QString prefix(qsizetype end) const;
    // Positions in the text without closing its gap, as Ranges finds them in a whole text.
    qsizetype lineStartAt(qsizetype position) const;
    qsizetype feedAfter(qsizetype from) const;
    // The end of the line after the one holding `position` (the text's end when there is none).
    qsizetype pastNextLine(qsizetype position) const;
    void resetText(QString text);
    StyledRuns m_runs;
    QList<Decoration> m_decorations;
    TextRange m_active{Ranges::notFound, 0};
    // Where edits may have split or joined paragraphs since the last restyle.
    qsizetype m_dirtyFrom = -1, m_dirtyTo = -1;
    bool m_writing = false;
    // The edits since the last restyle: how many, and the one the highlighter can follow.
    int m_edits = 0;
    bool m_fullRestyle = true;
    qsizetype m_editPosition = 0, m_editAdded = 0;
    QString m_editRemoved;
    std::optional<Change> m_change;
    Writes m_writes;
    // A sliced load styles the rest of the note stretch by stretch in idle time, from its start
    // to its end: m_sliceAt is where the next stretch starts. The first lines, styled alone at the
    // load, are all the decorations the view has until the last stretch is done.
    bool m_slicing = false;
    // No code fence starts before this position: the lines styled alone while typing then need no
    // search of the whole text before them. Edits keep it a lower bound.
    qsizetype m_fenceFree = 0;
    // The start of the lines styled alone last (-1 for none), where no code block is open.
    qsizetype m_fenceAnchor = -1;
    // Where the highlighter's search for the code fences before lines starting at `from` may start.
    qsizetype fenceSearchFrom(qsizetype from) const;
    qsizetype m_sliceAt = 0;
    qsizetype m_sliceLength = 32 * 1024;
    TextRange m_first;
    // Styles the lines of m_first alone, for the view too; false when they can't be.
    bool styleFirstLines(TextRange active);
    // Styles `lines` alone; false when something outside them can change their look.
    bool styleLines(TextRange lines, TextRange active);
    // After one edit, with the first lines styled last: styles the edited lines alone and keeps the
    // first lines' finds (with those of the edited lines when `inFirst`); false when the first lines
    // must be styled again whole.
    bool styleEditedLines(TextRange edited, TextRange active, bool inFirst);
    // Whether the highlighter's last finds are those of the first lines.
    bool m_firstKept = false;
    // From the start of the line holding `from` to the end of the line holding `to`.
    TextRange wholeLines(qsizetype from, qsizetype to) const;
    // Styles the next stretch; true once the last is done.
    bool styleNextSlice(QTextCursor &cursor);
    // The stretch of whole lines from `from` (where no code block or table is open) that reaches at
    // least `length` characters on and ends where one may, highlighted.
    MarkdownHighlighter::Window sliceFrom(qsizetype from, qsizetype length);
    // A note styled by range: whether it is, and from what length on.
    bool m_ranged = false;
    qsizetype m_rangedFrom = rangedFrom;
    // Styles a stretch that holds `wanted` and starts and ends where no code block or table is
    // open, and makes it the first lines.
    void styleRange(TextRange wanted);
    // The nearest line start at or before `position` where no code block or table is open.
    qsizetype openingBefore(qsizetype position) const;
    // Styles stretches, unless `done`, while `more` says so, within one edit block; true once the
    // last is done.
    bool writeSlices(bool done, const std::function<bool()> &more);
    // Styles stretches until `end` (the text's end with -1), within one edit block.
    void styleSlicesUntil(qsizetype end);
    // Styles again what the slices styled from `position` on.
    void rewindSlices(qsizetype position);
    // An edit before the end of what the slices styled, since the last restyle: where the slices
    // are styled again from, unless the one edit's lines, styled alone, take their place in them.
    struct SliceEdit
    {
        qsizetype rewindTo = -1;
        bool placeable = false, placed = false;
        qsizetype position = 0, removed = 0, added = 0, slicedTo = 0;
        TextRange lines{Ranges::notFound, 0};
    };
    SliceEdit m_sliceEdit;
    // After `lines` holding the edit were styled alone: their finds go into the slices.
    void placeEditInSlices(TextRange lines);
    // What the slices must style again after an edit and a caret that moved from `old`.
    void settleSlices(TextRange old, TextRange active);
    void finishSlices();
    QTimer *m_slices = nullptr;
};
