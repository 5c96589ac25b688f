#pragma once

#include <QHash>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <QUuid>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "agents/log/NoteActivity.h"
#include "markdown/MarkdownDocument.h"
#include "markdown/MarkdownHighlighter.h"
#include "platform/Result.h"
#include "platform/TextRange.h"
#include "theme/EditorStyle.h"

class EditorAccessibility;
class NoteStore;
class NoteTitlesObserver;

class MarkdownTextView;

// One note's Markdown in a live-styled text view. The host hands it the note and the text it knows;
// every change the user makes goes back through `edited`, and the host's later republishing of what
// was typed here never replaces what is on screen.
class EditorView : public QWidget
{
    Q_OBJECT
public:
    explicit EditorView(const EditorStyle &style, QWidget *parent = nullptr);
    ~EditorView() override;

    // After the open note's activity changed, its marks are asked for again this much later.
    static constexpr int activityRecheckMs = 1000;
    const NoteActivityTracker *activity() const { return m_activity.get(); }

    // Stores a pasted or dropped picture for a note; the host's store answers.
    std::function<Result<QString>(const QUuid &, const QByteArray &, const std::optional<QString> &)> attachImage;

    // Shows `text` for `noteID`: another note is loaded whole; for the same note the text replaces
    // the screen's only when it is a change from elsewhere. `file` is the note's own file, when it
    // has one, against which relative image paths resolve.
    void update(const QUuid &noteID, const QString &text, const std::optional<QString> &file = std::nullopt);
    void applyStyle(const EditorStyle &style);
    // The store whose notes the links, the link pickers and the link panel name.
    void setStore(NoteStore *store);
    void rehighlight();
    // Remembers the shown note's caret and scroll position (a note switch or the editor going away).
    void savePosition();
    void focusEditor(bool caretAtTitle);
    // Puts the caret at the end of line `line` (0-based) and scrolls it into view, once the note's
    // restored scroll position has landed.
    void revealLine(qint64 line);

    MarkdownTextView *textView() const { return m_textView; }
    std::optional<QUuid> currentID() const { return m_currentID; }
    QString text() const;
    // The text for the store to keep: a copy of its own, brought up to the text once per edit at
    // most, since the next key would otherwise copy the whole of a long note to edit a text the
    // store shares. The same copy coming back from the store is known as this editor's own. A
    // long note's copy is written again in place when no one else holds it any more (`held`, the
    // store's own hold on it, is let go here to allow that).
    QString handOver(QString &held);
    std::optional<QUuid> noteID() const { return m_currentID; }
    const EditorStyle &style() const { return *m_style; }
    qsizetype typedCount() const { return m_typed.size(); }
    // The paragraph whose markup the last restyle showed.
    TextRange lastActive() const { return m_lastActive; }

    // Replaces `removed` characters at `position` by `text` for undo and redo; false when the text
    // there is no longer what the step expects (changed from elsewhere since).
    bool applyUndoStep(qsizetype position, const QString &expected, const QString &text);

    struct Position
    {
        TextRange selection;
        int scroll = 0;
    };
    static QHash<QUuid, Position> &savedPositions();
    // Runs the text system, the highlighter and the drawing once on a throw-away view, so the
    // first note opened doesn't pay for it. It starts now and goes on in short steps between the
    // event loop's other work; once per process, later calls return at once.
    static void warmUp(const EditorStyle &style);
    // Whether the warm-up has run to its end.
    static bool warmedUp();
    // Set when an editor goes away holding the keyboard focus; the next note shown takes it.
    static bool focusWasInEditor;

signals:
    // The user changed the text of note `id`; text() gives it (which, in a long note, costs a
    // move of the text after the edit: a receiver on every key reads it only when it must).
    void edited(const QUuid &id);

private:
    void showLine(qint64 line);
    void textChanged();
    void selectionChanged();
    // Restyles around the caret's paragraph `active`, after `edit` when an edit is why.
    void restyle(TextRange active, const MarkdownDocument::Change *edit = nullptr);
    // The width tables are fitted to: the text column's. Loading and restyling use the same, so a
    // restyle right after a load can stay within the edited lines.
    qreal tableWidth() const;
    TextRange activeParagraph() const;
    void rememberTyped();
    // Replaces the runs of lines that differ between the shown text and `text`, the caret kept in
    // its line.
    void replaceChangedLines(const QString &current, const QString &text);
    // Records the document's change as one undo step (unless it is an undo step being applied);
    // false when it changed no character.
    bool recordUndo(const MarkdownDocument::Change &change);
    void restorePosition(const QUuid &id);
    // A note styled by range gets the lines in view styled as the view reaches them.
    void styleShown();
    // Asks the open note's activity for the marks of the text shown now.
    void refreshActivityMarks();
    void watchActivity(const QUuid &noteID);

    std::optional<EditorStyle> m_style;
    std::unique_ptr<NoteActivityTracker> m_activity;
    MarkdownHighlighter m_highlighter;
    MarkdownTextView *m_textView;
    MarkdownDocument *m_document;
    EditorAccessibility *m_accessibility;
    std::optional<QUuid> m_currentID;
    QList<size_t> m_typed;
    TextRange m_lastActive{-1, 0};
    bool m_loading = false;
    bool m_restyling = false;
    bool m_applyingUndo = false;
    // A change from elsewhere is being shown: it is the store's text, not an edit to hand it.
    bool m_applyingOutside = false;
    // One restyle deferred while a held key moves the caret from paragraph to paragraph.
    QTimer *m_pendingHighlight;
    NoteTitlesObserver *m_titles;
};
