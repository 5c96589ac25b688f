#pragma once

#include <cstdint>

// How the process's heap hands memory back to the system. The allocator keeps an arena for each
// thread that allocates, and freed room stays in its arena for later: a library read by a pool of
// threads would otherwise cost the room of its reading long after the reading is done.
namespace HeapRelease {

// Before any other thread starts: the threads share a few arenas instead of one each.
void limitArenas();

// After a burst of work whose allocations are freed: the free pages go back to the system, from
// any thread. Giving them back holds each arena's lock while it walks the arena, and any thread
// that frees into that arena meanwhile waits: the main thread, which frees most right after a
// read (taking its result, painting it, dropping what it replaces) and on every key the user
// types, would wait for it. So the release runs on a background thread once `quietMs` have gone by
// without a new ask and without a key or pointer move, when the main thread's event loop has
// nothing left to do; the asks of one burst are one release. Without an application it is done
// at once on the calling thread.
void returnFreed();
inline constexpr int quietMs = 300;
// However often asked or busy the user, a release waits no longer than this after the first ask
// it answers.
inline constexpr int longestWaitMs = 10000;

// Now, on the calling thread.
void returnFreedNow();

// How many releases have run since the process began, and when the last one began and ended
// (steady clock, nanoseconds since its epoch): for measuring what waits on it.
std::uint64_t releases();
struct Span
{
    std::int64_t beginNs = 0, endNs = 0;
};
Span lastRelease();

} // namespace HeapRelease
