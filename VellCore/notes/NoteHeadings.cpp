#include "NoteHeadings.h"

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
        if (l.startsWith(QLatin1String("```")) || l.startsWith(QLatin1String("~~~"))) {
            fenced = !fenced;
        } else if (!fenced && l.startsWith(QLatin1Char('#'))) {
            int level = 0;
            while (level < l.size() && l[level] == QLatin1Char('#'))
                ++level;
            if (level <= 6 && level < l.size() && l[level] == QLatin1Char(' '))
                result.append({line, level, trimmedOf(l.mid(level + 1), u" \t").toString()});
        }
        ++line;
        start = end + 1;
    }
    return result;
}
