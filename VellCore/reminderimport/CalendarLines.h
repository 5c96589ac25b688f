#pragma once

#include <QByteArrayView>

struct icalcomponent_impl;
using icalcomponent = icalcomponent_impl; // as libical names it

// A calendar's text handed to libical's parser one piece of a line at a time, cut as libical's own
// string reader cuts it (a byte-order mark skipped, LF line ends, CR alone where the rest has no
// LF, the text ending at its first NUL) but with each line's end found once. libical's reader looks
// for the line's end again for every 80 bytes it hands over, so one long unfolded line costs the
// square of its length: seconds for a few megabytes. Any thread; one reader per parse.
class CalendarLines
{
public:
    explicit CalendarLines(QByteArrayView text);

    // The calendar libical parses from the text (a root holding several when there are), owned by
    // the caller; null when nothing in it is one.
    icalcomponent *parse();

    // Bytes looked at to find line ends, so far: the work of cutting the text into lines.
    qsizetype scanned() const { return m_scanned; }

private:
    static char *next(char *out, size_t size, void *self);
    char *fill(char *out, size_t size);

    QByteArrayView m_text;
    qsizetype m_at = 0;
    // Where the next LF is (or the text's end when there is none after m_at), valid while it
    // lies at or after m_at; the same for a lone CR once no LF is left.
    qsizetype m_lineFeed = -1;
    qsizetype m_return = -1;
    bool m_noLineFeed = false;
    qsizetype m_scanned = 0;
};
