/*
 * Hands out the store set here, or the shared one without it.
 */
#include "AgentStore.h"

#include "store/NoteStore.h"

namespace {
NoteStore *g_store = nullptr;
}

NoteStore &AgentStore::get()
{
    return g_store ? *g_store : NoteStore::shared();
}

void AgentStore::set(NoteStore *store)
{
    g_store = store;
}
