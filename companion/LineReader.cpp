/*
 * Cuts a descriptor's bytes into lines through m_pending, a buffer that outlives each call. next()
 * serves a buffered line first, then drops a start that passed the limit, and reads more only when
 * neither gives an answer.
 */
#include "LineReader.h"

#include <cerrno>
#include <unistd.h>
#include <utility>

std::optional<LineReader::Line> LineReader::next()
{
    while (true) {
        if (const qsizetype end = m_pending.indexOf('\n', m_scanned); end >= 0) {
            QByteArray line = m_pending.left(end);
            m_pending.remove(0, end + 1);
            m_scanned = 0;
            if (std::exchange(m_skipping, false))
                continue; // the end of a line already answered
            if (line.size() > m_limit)
                return Line{{}, true};
            return Line{std::move(line), false};
        }
        m_scanned = m_pending.size();
        if (m_skipping || m_pending.size() > m_limit) {
            m_pending.clear();
            m_scanned = 0;
            if (!std::exchange(m_skipping, true))
                return Line{{}, true};
        }
        if (m_ended) {
            if (m_pending.isEmpty())
                return std::nullopt;
            m_scanned = 0;
            return Line{std::exchange(m_pending, {}), false};
        }
        char chunk[65536];
        ssize_t n;
        do
            n = ::read(m_fd, chunk, sizeof(chunk));
        while (n < 0 && errno == EINTR);
        // A read error ends the input just as end of file does; an unfinished line still in the
        // buffer is returned before the end is reported.
        if (n <= 0)
            m_ended = true;
        else
            m_pending.append(chunk, n);
    }
}
