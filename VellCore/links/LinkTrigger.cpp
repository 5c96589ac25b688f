#include "links/LinkTrigger.h"

std::optional<LinkTrigger> LinkTrigger::find(QStringView prefix, qsizetype lineStart)
{
    const qsizetype wiki = prefix.lastIndexOf(u"[[");
    const qsizetype target = prefix.lastIndexOf(u"](");
    if (wiki >= 0 && (target < 0 || target < wiki)) {
        const QStringView query = prefix.mid(wiki + 2);
        // A label, a closing bracket or a new link ends the title being typed.
        if (query.contains(u'[') || query.contains(u']') || query.contains(u'|'))
            return std::nullopt;
        return LinkTrigger{Kind::wiki, {lineStart + wiki + 2, query.size()}};
    }
    if (target < 0)
        return std::nullopt;
    const QStringView query = prefix.mid(target + 2);
    // Web and mail addresses and anchors are not notes.
    if (query.contains(u')') || query.contains(u"://") || query.startsWith(u'#') || query.startsWith(u"mailto:"))
        return std::nullopt;
    return LinkTrigger{Kind::target, {lineStart + target + 2, query.size()}};
}
