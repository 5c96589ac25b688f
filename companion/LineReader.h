#pragma once

#include <QByteArray>
#include <optional>

// The lines of a file descriptor (standard input), each held only up to a limit: a longer line is
// reported as too long as soon as it passes the limit and the rest of it is read past, not kept,
// so no line costs more memory than the limit, however long it is.
class LineReader
{
public:
    LineReader(int fd, qsizetype limit) : m_fd(fd), m_limit(limit) { }

    struct Line
    {
        QByteArray bytes; // without its line feed; empty when too long
        bool tooLong = false;
    };
    // The next line; none once the input ends. A last line without a line feed counts.
    std::optional<Line> next();

private:
    int m_fd;
    qsizetype m_limit;
    QByteArray m_pending;
    qsizetype m_scanned = 0; // bytes of m_pending known to hold no line feed
    bool m_skipping = false; // in a line already reported as too long
    bool m_ended = false;
};
