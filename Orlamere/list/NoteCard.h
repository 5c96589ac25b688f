#pragma once

#include <QRectF>
#include <QStringList>

#include "base/LibraryFeed.h"
#include "ui/WindowTheme.h"

class QPainter;

// One note of the note list: the regular card (title, snippet, dates, to-do progress, first tag)
// or, when the list shows file names and the note has a file, the compact file-name card.
struct NoteCard
{
    NoteRow note;
    bool selected = false;
    bool focused = false;
    WindowTheme theme;
    bool starred = false;
    bool showFileNames = true;

    bool usesFileNameLayout() const { return showFileNames && !note.filePath.isEmpty(); }
    // The card's height for a given width: the snippet takes no, one or two lines.
    int height(qreal width) const;
    // The height of a card whose preview takes `lines` lines (0 to 2), from the fonts alone.
    static int heightFor(bool fileNameLayout, int lines);

    // What the detail row and the badge group show, left to right.
    QString todoSymbol() const; // empty when the note has no to-dos
    QString todoText() const;
    QString tagText() const; // "#first  +2", empty without tags
    QStringList badges() const;
    QString fileName() const;
    QColor background() const;

    // Equal cards draw the same; a changed title without a new date, pin or file doesn't count.
    bool operator==(const NoteCard &o) const
    {
        return note.id == o.note.id && note.modified == o.note.modified && note.pinned == o.note.pinned
            && note.filePath == o.note.filePath && selected == o.selected && focused == o.focused
            && starred == o.starred && theme.id == o.theme.id && showFileNames == o.showFileNames;
    }

    void paint(QPainter *p, const QRectF &rect) const;
};
