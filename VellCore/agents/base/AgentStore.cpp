/*
 * Resolves the note store at each call: an installed one first, else the shared one.
 */
#include "AgentStore.h"

#include "store/NoteStore.h"

namespace {
NoteStore *g_store = nullptr;
}

namespace AgentStore {

NoteStore &get()
{
    return g_store ? *g_store : NoteStore::shared();
}

void set(NoteStore *store)
{
    g_store = store;
}

} // namespace AgentStore
