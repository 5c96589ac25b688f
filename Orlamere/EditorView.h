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
#include "notes/TextRange.h"
#include "theme/EditorStyle.h"

class MarkdownDocument;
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

    // Shows `text` for `noteID`: another note is loaded whole; for the same note the text replaces
    // the screen's only when it is a change from elsewhere.
    void update(const QUuid &noteID, const QString &text);
    void applyStyle(const EditorStyle &style);
    void rehighlight();
    // Remembers the shown note's caret and scroll position (a note switch or the editor going away).
    void savePosition();
    void focusEditor(bool caretAtTitle);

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

private:
    void textChanged();
    void selectionChanged();
    void restyle(TextRange active);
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
    // One restyle deferred while a held key moves the caret from paragraph to paragraph.
    QTimer *m_pendingHighlight;
};
