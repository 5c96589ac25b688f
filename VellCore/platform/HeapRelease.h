#pragma once

// How the process's heap hands memory back to the system. The allocator keeps an arena for each
// thread that allocates, and freed room stays in its arena for later: a library read by a pool of
// threads would otherwise cost the room of its reading long after the reading is done.
namespace HeapRelease {

// Before any other thread starts: the threads share a few arenas instead of one each.
void limitArenas();
// After a burst of work whose allocations are freed: the free pages go back to the system.
void returnFreed();

} // namespace HeapRelease
