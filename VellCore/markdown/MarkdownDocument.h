#pragma once

#include "MarkdownHighlighter.h"
#include "StyledText.h"

#include <QObject>
#include <QPointer>
#include <QTextDocument>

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
    // Restyles after an edit or a change of the highlighter's inputs.
    void restyle(TextRange active);

    QTextDocument *document() const { return m_document; }
    MarkdownHighlighter *highlighter() const { return m_highlighter; }
    const QString &text() const { return m_applied.text(); }
    const StyledText &styled() const { return m_applied; }
    const QList<Decoration> &decorations() const { return m_decorations; }
    TextRange lastActive() const { return m_active; }

    // How many character runs and paragraphs the last restyle wrote.
    struct Writes
    {
        int runs = 0;
        int paragraphs = 0;
    };
    Writes lastWrites() const { return m_writes; }

signals:
    void restyled();

private:
    void contentsChanged(int position, int removed, int added);

    QPointer<QTextDocument> m_document;
    MarkdownHighlighter *m_highlighter;
    StyledText m_applied; // the document's text and the formats it carries
    QList<Decoration> m_decorations;
    TextRange m_active{Ranges::notFound, 0};
    // Where edits may have split or joined paragraphs since the last restyle.
    qsizetype m_dirtyFrom = -1, m_dirtyTo = -1;
    bool m_writing = false;
    Writes m_writes;
};
