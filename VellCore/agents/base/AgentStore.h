#pragma once

class NoteStore;

// The note store agents work in: the shared store of the open library, or one a test or a
// benchmark installs. Main thread only.
namespace AgentStore {
NoteStore &get();
// Null goes back to the shared store.
void set(NoteStore *store);
} // namespace AgentStore
