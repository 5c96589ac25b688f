#pragma once

#include <memory>

// A table of the calling thread's own, made on its first use there. A `thread_local` table itself
// would sit in every thread's own storage, set up and kept resident for each thread the process
// starts, whether it ever uses the table or not. One table per type: give each use a type of its own.
template<typename Table>
Table &threadOwn()
{
    thread_local std::unique_ptr<Table> table;
    if (!table)
        table = std::make_unique<Table>();
    return *table;
}
