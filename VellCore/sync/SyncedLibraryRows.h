#pragma once

#include <memory>

#include "platform/Result.h"
#include "store/SyncedLibrary.h"

class LocalStore;
class NoteStore;

// The synced library's rows in the sync database, as the note store reads and writes them.
namespace SyncedLibraryRows {

std::shared_ptr<SyncedLibrary::Rows> over(std::shared_ptr<LocalStore> store);

// Opens the synced library in the note store over `store`, or else over the sync controller's
// database; tells the user when there is none.
void open(NoteStore &notes, std::shared_ptr<LocalStore> store = nullptr);

// A sample library: a shopping list, a recipe, then generated notes up to `count` rows in a few
// folders, with to-dos, tags, pins and one conflict copy. A database that holds that many rows
// already is left alone; nothing is left half written.
Result<void> seedSamples(int count, LocalStore &store);

} // namespace SyncedLibraryRows
