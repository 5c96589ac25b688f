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
