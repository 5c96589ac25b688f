/*
 * Takes zone strings apart from the right: "a|b|Eve" gives the name "a|b" and the owner "Eve".
 */
#include "sync/SyncZone.h"

std::optional<SyncZone::Parts> SyncZone::parts(const QString &zone)
{
    const qsizetype bar = zone.lastIndexOf(u'|');
    if (bar < 0)
        return std::nullopt;
    return Parts{zone.left(bar), zone.mid(bar + 1)};
}

bool SyncZone::isOwned(const QString &zone)
{
    if (zone.isEmpty())
        return true;
    const auto p = parts(zone);
    return p && p->owner == currentOwner;
}
