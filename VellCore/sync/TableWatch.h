#pragma once

#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "platform/Result.h"

// A watcher of some tables of the sync database: told on the main thread, right after it starts
// and after every committed write that touched one of its tables. The store holds it weakly, so
// dropping the last handle ends the deliveries, those already queued included.
struct TableWatcher
{
    QSet<QString> tables;
    std::function<void()> changed;
};
using TableWatch = std::shared_ptr<TableWatcher>;

// A value read from the database and followed: `read` runs on the main thread at every delivery,
// and `deliver` hears each result that differs from the last one delivered. A failed read is
// passed over (the next write tries again).
template<class T>
struct ValueWatch
{
    template<class Store, class Read, class Deliver>
    static TableWatch start(Store &store, QSet<QString> tables, Read read, Deliver deliver)
    {
        auto last = std::make_shared<std::optional<T>>();
        return store.watchTables(std::move(tables), [last, read = std::move(read), deliver = std::move(deliver)] {
            Result<T> value = read();
            if (!value || (*last && **last == value.value()))
                return;
            *last = value.value();
            deliver(value.value());
        });
    }
};
