#include "reminderimport/CalendarLines.h"

#include <cstring>
#include <libical/ical.h>

namespace {

// Where `c` next occurs in `text` from `from`, or -1; `scanned` grows by the bytes looked at.
qsizetype find(QByteArrayView text, qsizetype from, char c, qsizetype &scanned)
{
    if (from >= text.size())
        return -1;
    const void *hit = std::memchr(text.data() + from, c, size_t(text.size() - from));
    if (!hit) {
        scanned += text.size() - from;
        return -1;
    }
    const qsizetype at = static_cast<const char *>(hit) - text.data();
    scanned += at - from + 1;
    return at;
}

} // namespace

CalendarLines::CalendarLines(QByteArrayView text) : m_text(text)
{
    // libical reads a C string: whatever follows a NUL is not there for it.
    if (const qsizetype nul = find(text, 0, '\0', m_scanned); nul >= 0)
        m_text = text.first(nul);
    if (m_text.startsWith("\xEF\xBB\xBF"))
        m_at = 3;
}

icalcomponent *CalendarLines::parse()
{
    icalparser *parser = icalparser_new();
    if (!parser)
        return nullptr;
    icalparser_set_gen_data(parser, this);
    const icalerrorstate was = icalerror_get_error_state(ICAL_MALFORMEDDATA_ERROR);
    icalerror_set_error_state(ICAL_MALFORMEDDATA_ERROR, ICAL_ERROR_NONFATAL);
    icalcomponent *root = icalparser_parse(parser, &CalendarLines::next);
    icalerror_set_error_state(ICAL_MALFORMEDDATA_ERROR, was);
    icalparser_free(parser);
    return root;
}

char *CalendarLines::next(char *out, size_t size, void *self)
{
    return static_cast<CalendarLines *>(self)->fill(out, size);
}

char *CalendarLines::fill(char *out, size_t size)
{
    if (m_at >= m_text.size() || size < 2)
        return nullptr;
    if (!m_noLineFeed && m_lineFeed < m_at) {
        m_lineFeed = find(m_text, m_at, '\n', m_scanned);
        m_noLineFeed = m_lineFeed < 0;
    }
    qsizetype end = m_text.size();
    bool lineReturn = false;
    if (!m_noLineFeed) {
        end = m_lineFeed + 1;
    } else {
        if (m_return < m_at) {
            m_return = find(m_text, m_at, '\r', m_scanned);
            if (m_return < 0)
                m_return = m_text.size();
        }
        if (m_return < m_text.size()) {
            end = m_return + 1;
            lineReturn = true;
        }
    }
    const qsizetype n = std::min(end - m_at, qsizetype(size - 1));
    std::memcpy(out, m_text.data() + m_at, size_t(n));
    // A line ended by CR alone reads as ended by LF, as the parser expects.
    if (lineReturn && m_at + n == end)
        out[n - 1] = '\n';
    out[n] = '\0';
    m_at += n;
    return out;
}
