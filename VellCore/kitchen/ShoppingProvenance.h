#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <optional>

#include "notes/NoteChange.h"

// Who else put an item on a shared shopping list, or ticked it off: from the note's recorded
// changes, each line credited to the newest change that touched it, the user's own left out.
// Pure; any thread.
namespace ShoppingProvenance {

struct Credit
{
    QString author;
    QString text; // "added by …" or "ticked off by …"
    friend bool operator==(const Credit &, const Credit &) = default;
};

// Line key → the change that touched the line first in `changes` (newest first), not the user's.
QHash<QString, NoteChange> authors(const QList<NoteChange> &changes);
// A list row is credited only for adding its item, a cart row only for ticking it off.
std::optional<Credit> of(const QHash<QString, NoteChange> &byWhom, const QString &taskText, bool inCart);

} // namespace ShoppingProvenance
