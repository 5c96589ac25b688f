#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// A note's Markdown as an HTML fragment, as a whole page with its stylesheet, and as plain text.
// Line-oriented: each line is classified by the block patterns, block text goes through the span
// renderer, and nothing of the note reaches the output unescaped: raw HTML is shown as text.
// Pure functions of their arguments (the patterns are compiled once per process); any thread.
class MarkdownHTML
{
public:
    MarkdownHTML() = delete;

    // One list item while a list is gathered.
    struct ListItem
    {
        int indent = 0;
        bool ordered = false;
        int number = 1;
        std::optional<bool> task; // absent for ordinary and ordered items; true when ticked
        QStringList lines;
    };

    // ---- Blocks ----
    // The fragment: blocks joined by one line feed. With `checkboxGlyphs` task boxes are the
    // characters ☐ and ☑ (for printing and rich text), else disabled check boxes.
    static QString html(const QString &markdown, bool checkboxGlyphs);
    static QString renderBlocks(const QStringList &lines, bool checkboxGlyphs);
    static QString renderList(const QList<ListItem> &items, bool checkboxGlyphs);

    // ---- Spans ----
    static QString renderInline(const QString &text);
    // "&", "<", ">" and the double quote; the apostrophe stays.
    static QString escape(const QString &text);
    // What `escape` wrote, read back.
    static QString unescape(QString html);
    // The address to write for a link or image: itself when it is relative or of a scheme that
    // can't run code here, else "#".
    static QString isSafeURL(const QString &address);
    static QString protect(const QString &fragment, QStringList &table);
    static QString restorePlaceholders(const QString &text, const QStringList &table);
    static QString applyEmphasis(const QString &escaped);
    static QString renderLinkLabel(const QString &label, const QStringList &table);

    // ---- Pages ----
    // A self-contained page to save or open: light and dark colours follow the reader's preference.
    static QString fullDocument(const QString &title, const QString &body);
    // A page for printing and rich text: fixed light colours, sizes in points.
    static QString printDocument(const QString &title, const QString &body);
    static QString wrapDocument(const QString &title, const QString &body, const QString &stylesheet);
    static const QString &screenStylesheet();
    static const QString &printStylesheet();

    // ---- Plain text ----
    // Markup removed, the text it marks kept, lines kept; nothing escaped.
    static QString plainText(const QString &markdown);
    static QString plainInline(const QString &text);

private:
    static void flushParagraph(QStringList &paragraph, QStringList &blocks);
};
