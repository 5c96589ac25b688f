#pragma once

// Which kind of library is open: the built-in one, a folder on disk, or the synced one. The store
// and every view that tells them apart read this one list.
enum class LibraryKind { builtIn, folder, synced };
