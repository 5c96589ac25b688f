#pragma once

#include <QObject>

class MarkdownDocument;
class QAccessibleEvent;
class QTextEdit;

// What the editor tells screen readers about its text. Qt's text edit reports every change of its
// document as text replaced, styles included: each restyle and each idle slice of a long note told
// the accessibility bus that the styled stretch was deleted and typed again, and a screen reader
// reads such changes back. Here only the user's edits are reported, as they happen, and a note
// opened is one change of the whole text.
class EditorAccessibility : public QObject
{
public:
    EditorAccessibility(QTextEdit *view, MarkdownDocument *document);

    // A note replaced the text, which was `oldLength` characters long.
    void loaded(qsizetype oldLength);

    // Where the events go in place of the platform's bridge, when set: tests run without one.
    static void (*listener)(QAccessibleEvent *event);

private:
    void contentsChange(int position, int removed, int added);
    static bool listening();
    static void send(QAccessibleEvent &event);

    QTextEdit *m_view;
    MarkdownDocument *m_document;
};
