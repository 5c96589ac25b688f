#include "reader/HtmlTags.h"

#include <vector>

namespace {

// The first place of `needle` (without case) at or after `from`, found again only once `from` has
// passed the last one found: asked from places that only grow, one pass over the text in all.
class NextOf
{
public:
    NextOf(QStringView text, QString needle) : m_text(text), m_needle(std::move(needle)) { }
    // -1 when there is none.
    qsizetype at(qsizetype from)
    {
        if (m_found == noneLeft)
            return -1;
        if (m_found < from) {
            m_found = m_text.indexOf(m_needle, from, Qt::CaseInsensitive);
            if (m_found < 0)
                m_found = noneLeft;
        }
        return m_found == noneLeft ? -1 : m_found;
    }

private:
    static constexpr qsizetype noneLeft = std::numeric_limits<qsizetype>::max();
    QStringView m_text;
    QString m_needle;
    qsizetype m_found = -1;
};

} // namespace

QList<HtmlTags::Element> HtmlTags::elements(QStringView html, const QStringList &names,
                                            const std::function<bool(QStringView attributes)> &accept)
{
    QList<Element> out;
    NextOf tagEnd(html, QStringLiteral(">"));
    std::vector<NextOf> closing;
    for (const QString &name : names)
        closing.emplace_back(html, QStringLiteral("</") + name + u'>');
    // A name whose closing tag is nowhere after a place is done: no later element of it can end.
    std::vector<bool> done(names.size(), false);
    // Where the tag a name's opening was refused in ends: openings inside it are refused too.
    std::vector<qsizetype> refusedUntil(names.size(), -1);
    qsizetype doneCount = 0;

    qsizetype at = 0;
    while (doneCount < names.size()) {
        const qsizetype less = html.indexOf(u'<', at);
        if (less < 0)
            break;
        at = less + 1;
        int which = -1;
        for (int n = 0; n < names.size(); ++n)
            if (!done[n] && html.mid(less + 1).startsWith(names[n], Qt::CaseInsensitive)) {
                which = n;
                break;
            }
        if (which < 0 || less < refusedUntil[which])
            continue;
        const qsizetype attributes = less + 1 + names[which].size();
        const qsizetype end = tagEnd.at(attributes);
        if (end < 0)
            break; // no tag can end any more
        if (accept && !accept(html.mid(attributes, end - attributes))) {
            refusedUntil[which] = end;
            continue;
        }
        const qsizetype close = closing[which].at(end + 1);
        if (close < 0) {
            done[which] = true;
            ++doneCount;
            continue;
        }
        const qsizetype after = close + names[which].size() + 3;
        out.append(Element{which, TextRange{less, after - less}, TextRange{end + 1, close - end - 1}});
        at = after;
    }
    return out;
}

QString HtmlTags::replaceTags(QStringView html, const std::function<bool(QStringView afterLess)> &opens,
                              QStringView with)
{
    QString out;
    out.reserve(html.size());
    NextOf tagEnd(html, QStringLiteral(">"));
    qsizetype copied = 0;
    qsizetype at = 0;
    for (;;) {
        const qsizetype less = html.indexOf(u'<', at);
        if (less < 0)
            break;
        at = less + 1;
        if (!opens(html.mid(less + 1)))
            continue;
        const qsizetype end = tagEnd.at(less + 1);
        if (end < 0)
            break;
        out += html.mid(copied, less - copied);
        out += with;
        copied = at = end + 1;
    }
    out += html.mid(copied);
    return out;
}
