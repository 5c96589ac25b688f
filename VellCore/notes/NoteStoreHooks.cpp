// Stand-ins for the menu model and the full-text index feed until those land on this store;
// each is replaced by its owner's definition (delete the stand-in with it).
#include "NoteStore.h"

void NoteStore::updateMenu() { }

SearchIndex *NoteStore::sharedSearchIndex()
{
    return nullptr;
}

void NoteStore::scheduleIndexUpdate() { }

NoteStore::FirstReadFeed NoteStore::firstReadFeed(const QString &) const
{
    return {};
}
