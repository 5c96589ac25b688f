/*
 * Finds a note's Markdown headings and packs them into one byte buffer. `sections` cuts the text
 * at line feeds, tracks fences and asks MarkdownGrammar for each line's level;
 * `sectionsBelowTitle` filters that result. In Packed, `append` writes a fixed-size head and then
 * the title bytes, and `walk` reads them back in the same layout for `list` and `title`, so the
 * two must change together.
 */
#include "NoteHeadings.h"

#include "notes/MarkdownGrammar.h"
#include "platform/TextTrim.h"

#include <cstring>

QList<NoteHeadings::Heading> NoteHeadings::sections(QStringView text)
{
    QList<Heading> result;
    bool fenced = false;
    int line = 0;
    qsizetype start = 0;
    // `<=` lets the loop see the empty line after a final line feed, and the one empty line of an
    // empty text.
    while (start <= text.size()) {
        qsizetype end = text.indexOf(QLatin1Char('\n'), start);
        if (end < 0)
            end = text.size();
        const QStringView l = text.mid(start, end - start);
        if (MarkdownGrammar::isSectionFence(l)) {
            fenced = !fenced;
        } else if (const std::optional<int> level = fenced ? std::nullopt : MarkdownGrammar::sectionHeadingLevel(l)) {
            // Skips the "#" run and the one character after it: for "## Plan" the level is 2, so
            // the title starts at index 3.
            result.append({line, *level, trimmedBlanks(l.mid(*level + 1))});
        }
        ++line;
        start = end + 1;
    }
    return result;
}

QList<NoteHeadings::Heading> NoteHeadings::sectionsBelowTitle(QStringView text)
{
    QList<Heading> headings = sections(text);
    if (headings.isEmpty() || headings.first().level != 1)
        return headings;
    qsizetype start = 0;
    for (int line = 0; line < headings.first().line; ++line) {
        qsizetype end = text.indexOf(QLatin1Char('\n'), start);
        if (end < 0)
            end = text.size();
        // Words above the level-one heading mean that it is not the note's title, so it stays in
        // the list.
        if (!trimmedOf(text.mid(start, end - start), u" \t").isEmpty())
            return headings;
        start = end + 1;
    }
    headings.removeFirst();
    return headings;
}

namespace {

// Ahead of each title: its line, its level (with `wide` set for a UTF-16 title) and its length in
// bytes.
constexpr qsizetype markBytes = 4 + 1 + 4;
// Levels 1 to 6 leave the top bit free: a level-two UTF-16 title has the mark 0x82.
constexpr quint8 wide = 0x80;

} // namespace

NoteHeadings::Packed::Packed(const QList<Heading> &headings)
{
    for (const Heading &h : headings)
        append(h.line, h.level, h.title);
    squeeze();
}

void NoteHeadings::Packed::append(int line, int level, QStringView title)
{
    const QStringView trimmed = trimmedOf(title, u" \t");
    const bool utf8 = trimmed.isValidUtf16();
    const QByteArray text
        = utf8 ? trimmed.toUtf8() : QByteArray(reinterpret_cast<const char *>(trimmed.utf16()), trimmed.size() * 2);
    const qint32 at = line;
    const quint8 mark = quint8(level) | (utf8 ? 0 : wide);
    const quint32 length = quint32(text.size());
    char head[markBytes];
    std::memcpy(head, &at, 4);
    head[4] = char(mark);
    std::memcpy(head + 5, &length, 4);
    m_bytes.append(head, markBytes);
    m_bytes.append(text);
    ++m_count;
}

template<class Each>
void NoteHeadings::Packed::walk(Each &&each) const
{
    const char *p = m_bytes.constData();
    for (int i = 0; i < m_count; ++i) {
        qint32 line;
        quint32 length;
        std::memcpy(&line, p, 4);
        const quint8 mark = quint8(p[4]);
        std::memcpy(&length, p + 5, 4);
        const char *text = p + markBytes;
        p = text + length;
        // Decoding waits until `each` calls `title`, so looking up one title builds no strings for
        // the headings before it. A UTF-16 length counts bytes, hence the halving.
        const auto title = [=] {
            return (mark & wide) ? QString(reinterpret_cast<const QChar *>(text), qsizetype(length / 2))
                                 : QString::fromUtf8(text, qsizetype(length));
        };
        if (!each(int(line), int(mark & ~wide), title))
            return;
    }
}

QList<NoteHeadings::Heading> NoteHeadings::Packed::list() const
{
    QList<Heading> out;
    out.reserve(m_count);
    walk([&](int line, int level, const auto &title) {
        out.append({line, level, title()});
        return true;
    });
    return out;
}

QString NoteHeadings::Packed::title(int index) const
{
    QString found;
    int i = 0;
    // An index that is negative or past the last matches no heading, and the empty string stays.
    walk([&](int, int, const auto &title) {
        if (i++ != index)
            return true;
        found = title();
        return false;
    });
    return found;
}
