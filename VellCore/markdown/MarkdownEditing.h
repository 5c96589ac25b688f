#pragma once

#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <optional>

// The line commands of the editor (headings, to-do boxes, ticking, bullets, quotes, numbers, indenting)
// and its typing aids for lists, as pure functions on lines. Every line command returns exactly one line
// for each line it is given, in the same order.
class MarkdownEditing
{
public:
    // A bullet and its box; group 1 is the box.
    static const QRegularExpression &taskBox();
    // Group 1 indentation, 2 bullet, 3 to-do box with its blanks, 4 number, 5 quote marker.
    static const QRegularExpression &listPrefix();
    static const QString bulletPattern;
    static const QString quotePattern;

    static QStringList heading(int level, const QStringList &lines);
    static QStringList todo(const QStringList &lines);
    static QStringList toggleDone(const QStringList &lines);
    // Whether toggleDone ticks these lines: one of them is an open to-do.
    static bool ticks(const QStringList &lines);
    static QStringList bullets(const QStringList &lines);
    static QStringList quote(const QStringList &lines);
    static QStringList numbered(const QStringList &lines);
    static QStringList toggleLinePrefix(const QString &pattern, const QString &add, const QStringList &lines);
    static QStringList indent(const QStringList &lines);
    static QString outdent(const QString &line);
    // What Return inserts after a list item: `match` is a match of listPrefix() in `text`, `rest` the
    // line after it. Nothing when the item is empty, so the caller ends the list.
    static std::optional<QString> continuation(const QString &text, const QRegularExpressionMatch &match,
                                               const QString &rest);
    static std::optional<QString> todoFromBrackets(const QString &line);
    static bool looksLikeURL(const QString &text);

    // "$1" in the template stands for group 1; patterns here are anchored, so one replacement at most.
    static QString replaced(const QString &line, const QRegularExpression &rx, const QString &templ);

private:
    // A repeating to-do rolled to its next occurrence (still open), or nothing without a repeat rule.
    static std::optional<QString> advanceRecurring(const QString &line);
};
