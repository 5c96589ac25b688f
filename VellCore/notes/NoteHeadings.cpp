#include "NoteHeadings.h"

#include "notes/MarkdownGrammar.h"
#include "platform/TextTrim.h"

QList<NoteHeadings::Heading> NoteHeadings::sections(QStringView text)
{
    QList<Heading> result;
    bool fenced = false;
    int line = 0;
    qsizetype start = 0;
    while (start <= text.size()) {
        qsizetype end = text.indexOf(QLatin1Char('\n'), start);
        if (end < 0)
            end = text.size();
        const QStringView l = text.mid(start, end - start);
        if (MarkdownGrammar::isSectionFence(l)) {
            fenced = !fenced;
        } else if (const std::optional<int> level = fenced ? std::nullopt : MarkdownGrammar::sectionHeadingLevel(l)) {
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
        if (!trimmedOf(text.mid(start, end - start), u" \t").isEmpty())
            return headings;
        start = end + 1;
    }
    headings.removeFirst();
    return headings;
}

NoteHeadings::Packed::Packed(const QList<Heading> &headings)
{
    qsizetype length = 0;
    for (const Heading &h : headings)
        length += h.title.size();
    m_titles.reserve(length);
    m_marks.reserve(size_t(headings.size()));
    for (const Heading &h : headings)
        append(h.line, h.level, h.title);
}

void NoteHeadings::Packed::append(int line, int level, QStringView title)
{
    m_titles += trimmedOf(title, u" \t");
    m_marks.push_back({line, level, int(m_titles.size())});
}

void NoteHeadings::Packed::squeeze()
{
    m_titles.squeeze();
    m_marks.shrink_to_fit();
}

QList<NoteHeadings::Heading> NoteHeadings::Packed::list() const
{
    QList<Heading> out;
    out.reserve(qsizetype(m_marks.size()));
    int from = 0;
    for (const Mark &m : m_marks) {
        out.append({m.line, m.level, m_titles.mid(from, m.end - from)});
        from = m.end;
    }
    return out;
}

QString NoteHeadings::Packed::title(int index) const
{
    if (index < 0 || size_t(index) >= m_marks.size())
        return QString();
    const int from = index == 0 ? 0 : m_marks[size_t(index) - 1].end;
    return m_titles.mid(from, m_marks[size_t(index)].end - from);
}
