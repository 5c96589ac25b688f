#pragma once

#include <QByteArray>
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

    // Headings kept for good by every note with to-dos, in little room: one buffer holding, for
    // each heading, its line, its level and its title's length, then the title in UTF-8 (UTF-16
    // when it is not valid UTF-16, so that it reads back as it was). Immutable once made.
    class Packed
    {
    public:
        Packed() = default;
        explicit Packed(const QList<Heading> &headings);
        // Appends a heading while the list is made; `title` is trimmed here.
        void append(int line, int level, QStringView title);
        void squeeze() { m_bytes.squeeze(); }

        int size() const { return m_count; }
        QList<Heading> list() const;
        // The title of one of them; empty past the last.
        QString title(int index) const;

    private:
        // Calls `each(line, level, title)` in order until it returns false.
        template<class Each>
        void walk(Each &&each) const;
        QByteArray m_bytes;
        int m_count = 0;
    };

    // A line starting with "```" or "~~~" opens or closes a fence; a heading is one to six "#" and
    // a space at the very start of a line.
    static QList<Heading> sections(QStringView text);
    // The headings that open sections below the note's title: a level-one heading with nothing but
    // blanks above it names the note and opens none.
    static QList<Heading> sectionsBelowTitle(QStringView text);
};
