#include "platform/HeapRelease.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

// Under a sanitizer the heap is the sanitizer's own: glibc's, which trimming walks, holds nothing,
// and two threads trimming first would both set it up at once.
#if defined(__GLIBC__) && !defined(__SANITIZE_THREAD__) && !defined(__SANITIZE_ADDRESS__)
#define VELL_GLIBC_HEAP 1
#endif

namespace HeapRelease {

void limitArenas()
{
#if defined(__GLIBC__)
    // A few arenas for all threads: one per thread left tens of megabytes of scattered free room
    // behind a first read, and two made the reading threads of a large folder wait on each other
    // (a first read of 10,000 notes took half as long again).
    mallopt(M_ARENA_MAX, 4);
#endif
}

void returnFreed()
{
#if defined(VELL_GLIBC_HEAP)
    malloc_trim(0);
#endif
}

} // namespace HeapRelease
