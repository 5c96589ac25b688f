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

#include "markdown/MarkdownHighlighter.h"
#include "platform/Result.h"
#include "platform/TextRange.h"
#include "theme/EditorStyle.h"

class MarkdownDocument;

// One-shot requests of a host, carried out once when the token differs from the last one carried
// out; token 0 is no request.
struct FocusRequest
{
    qint64 token = 0;
    bool caretAtTitle = false;
    bool operator==(const FocusRequest &) const = default;
};

struct RevealRequest
{
    qint64 token = 0;
    qint64 line = 0; // 0-based
    bool operator==(const RevealRequest &) const = default;
};
class MarkdownTextView;

// One note's Markdown in a live-styled text view. The host hands it the note and the text it knows;
// every change the user makes goes back through onEdit, and the host's later republishing of what
// was typed here never replaces what is on screen.
class EditorView : public QWidget
{
    Q_OBJECT
public:
    explicit EditorView(const EditorStyle &style, QWidget *parent = nullptr);
    ~EditorView() override;

    std::function<void(const QUuid &, const QString &)> onEdit;
    // The file of a note by its id, when it has one; the host's store answers.
    std::function<std::optional<QString>(const QUuid &)> noteFile;
    // Stores a pasted or dropped picture for a note; the host's store answers.
    std::function<Result<QString>(const QUuid &, const QByteArray &, const std::optional<QString> &)> attachImage;

    // Shows `text` for `noteID`: another note is loaded whole; for the same note the text replaces
    // the screen's only when it is a change from elsewhere.
    void update(const QUuid &noteID, const QString &text);
    void applyStyle(const EditorStyle &style);
    void rehighlight();
    // Remembers the shown note's caret and scroll position (a note switch or the editor going away).
    void savePosition();
    void focusEditor(bool caretAtTitle);
    void request(const FocusRequest &focus);
    void request(const RevealRequest &reveal);
    // Puts the caret at the end of line `line` (0-based) and scrolls it into view.
    void revealLine(qint64 line);

    MarkdownTextView *textView() const { return m_textView; }
    std::optional<QUuid> currentID() const { return m_currentID; }
    QString text() const;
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
    // first note opened doesn't pay for it; once per process, later calls return at once.
    static void warmUp(const EditorStyle &style);
    static bool warmedUp();
    // Set when an editor goes away holding the keyboard focus; the next note shown takes it.
    static bool focusWasInEditor;

private:
    void textChanged();
    void selectionChanged();
    void restyle(TextRange active);
    // The width tables are fitted to: the text column's. Loading and restyling use the same, so a
    // restyle right after a load can stay within the edited lines.
    qreal tableWidth() const;
    TextRange activeParagraph() const;
    void rememberTyped(const QString &text);
    void recordUndo(const QString &before, const QString &after);
    void restorePosition(const QUuid &id);

    std::optional<EditorStyle> m_style;
    MarkdownHighlighter m_highlighter;
    MarkdownTextView *m_textView;
    MarkdownDocument *m_document;
    std::optional<QUuid> m_currentID;
    QString m_lastText;
    QList<size_t> m_typed;
    TextRange m_lastActive{-1, 0};
    bool m_loading = false;
    bool m_restyling = false;
    bool m_applyingUndo = false;
    qint64 m_lastFocus = 0;
    qint64 m_lastReveal = 0;
    // One restyle deferred while a held key moves the caret from paragraph to paragraph.
    QTimer *m_pendingHighlight;
};
