#pragma once

#include <QList>
#include <QString>

// What turns one text into another, found line by line (a line diff) and cut down to the
// characters that differ, and where a caret goes when the changes are made. An editor shows a
// change from elsewhere this way: lines another writer added land whole between the lines on
// screen, and the caret stays in the line the user is typing. Pure, safe on any thread.
class ChangedLines
{
public:
    struct Change
    {
        qsizetype position = 0; // in the text before
        qsizetype length = 0; // characters replaced there
        QString text; // what replaces them
        friend bool operator==(const Change &, const Change &) = default;
    };

    // In text order and apart from one another; none for equal texts.
    static QList<Change> between(const QString &from, const QString &to);

    // Where a caret at `position` in `from` stands once `changes` (from `between`) are made. It
    // keeps to its own line: text put in right where it stands comes after it, unless it is whole
    // lines put in at the start of its line, which come before it. A caret inside replaced
    // characters goes to the end of what replaces them.
    static qsizetype follow(qsizetype position, const QList<Change> &changes, const QString &from);
};
