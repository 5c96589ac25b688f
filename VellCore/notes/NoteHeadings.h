#pragma once

#include <QList>
#include <QString>
#include <QStringView>

// The Markdown headings of a note's text, outside code fences: what splits a note into sections
// for the to-do lists and for the agents' edits. Pure, safe on any thread.
class NoteHeadings
{
public:
    struct Heading
    {
        int line = 0; // 0-based, the text split at line feeds
        int level = 1; // 1 to 6
        QString title; // the rest of the line, trimmed of spaces and tabs
        friend bool operator==(const Heading &, const Heading &) = default;
    };

    // A line starting with "```" or "~~~" opens or closes a fence; a heading is one to six "#" and
    // a space at the very start of a line.
    static QList<Heading> sections(QStringView text);
};
