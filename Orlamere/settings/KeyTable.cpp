/*
 * Holds one lookup function for the whole process and answers with an empty list until one is
 * installed.
 */
#include "settings/KeyTable.h"

namespace {
KeyTable::Lookup &lookup()
{
    static KeyTable::Lookup table;
    return table;
}
} // namespace

void KeyTable::install(Lookup table)
{
    lookup() = std::move(table);
}

bool KeyTable::isInstalled()
{
    return bool(lookup());
}

QStringList KeyTable::keys(const QString &id)
{
    return lookup() ? lookup()(id) : QStringList();
}
