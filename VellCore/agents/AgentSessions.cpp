/*
 * Reduces a session name to its slug in one pass over the lower-case text.
 */
#include "AgentSessions.h"

std::optional<QString> AgentSessions::sessionKey(const std::optional<QString> &name)
{
    if (!name)
        return std::nullopt;
    QString slug;
    bool gap = false;
    for (const QChar c : name->toLower()) {
        if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')) {
            // A separator waits for the next kept character, so " Fix  Bug!" gives "fix-bug".
            if (gap && !slug.isEmpty())
                slug += u'-';
            gap = false;
            slug += c;
        } else {
            gap = true;
        }
    }
    if (slug.isEmpty())
        return std::nullopt;
    return slug.left(48);
}
