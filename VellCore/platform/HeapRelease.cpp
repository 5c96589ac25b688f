#include "platform/HeapRelease.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace HeapRelease {

void limitArenas()
{
#if defined(__GLIBC__)
    // Two arenas keep the reading threads from waiting on one lock (each thread's own cache of
    // small blocks takes most of their allocations anyway), where one per thread left tens of
    // megabytes of scattered free room behind a first read.
    mallopt(M_ARENA_MAX, 2);
#endif
}

void returnFreed()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

} // namespace HeapRelease
