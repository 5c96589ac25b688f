#pragma once

#include <QString>
#include <optional>

// Zone strings: where a record lives at the server. The empty string is the user's own main
// zone; every other zone is its name, "|" and its owner's name, where `currentOwner` stands for
// the signed-in user. Split at the last "|": a zone name may hold "|", an owner name can't.
class SyncZone
{
public:
    SyncZone() = delete;

    static inline const QString main;
    static inline const QString currentOwner = QStringLiteral("__defaultOwner__");

    struct Parts
    {
        QString name;
        QString owner;
        bool operator==(const Parts &) const = default;
    };

    static QString make(const QString &name, const QString &owner) { return name + u'|' + owner; }
    // None for the main zone and for any text without "|".
    static std::optional<Parts> parts(const QString &zone);
    // The main zone, or a zone whose owner is the current user; the zone name isn't looked at.
    static bool isOwned(const QString &zone);
};
