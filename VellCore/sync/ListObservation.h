#pragma once

#include <QList>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>

#include "sync/NoteListRow.h"

class LocalStore;

// A started observation of the note list, as the store keeps it (weakly) until it is cancelled.
struct ListObserver
{
    using ChangeCallback = std::function<void(const QList<NoteListRow> &rows)>;
    using ErrorCallback = std::function<void(const QString &error)>;

    bool includeTrashed = false;
    ErrorCallback onError;
    ChangeCallback onChange;
    std::atomic<bool> cancelled = false;
};

// Keeps an observation going while it lives; cancelling or dropping it stops the deliveries.
class Cancellable
{
public:
    Cancellable() = default;
    explicit Cancellable(std::shared_ptr<ListObserver> held) : m_held(std::move(held)) { }
    Cancellable(Cancellable &&) = default;
    Cancellable &operator=(Cancellable &&) = default;
    Cancellable(const Cancellable &) = delete;
    Cancellable &operator=(const Cancellable &) = delete;
    ~Cancellable() { cancel(); }

    void cancel();
    bool isActive() const { return m_held != nullptr; }

private:
    std::shared_ptr<ListObserver> m_held;
};

// The note list of a store, observed: once started, the list query runs again after every
// committed write that changes notes, pins or favourites, and each result (equal ones included)
// is delivered on the main thread, the first one right after the start.
class ListObservation
{
public:
    using ChangeCallback = ListObserver::ChangeCallback;
    using ErrorCallback = ListObserver::ErrorCallback;

    ListObservation(std::weak_ptr<LocalStore> store, bool includeTrashed)
        : m_store(std::move(store))
        , m_includeTrashed(includeTrashed)
    { }

    bool includeTrashed() const { return m_includeTrashed; }
    [[nodiscard]] Cancellable start(ErrorCallback onError, ChangeCallback onChange) const;

private:
    std::weak_ptr<LocalStore> m_store;
    bool m_includeTrashed;
};
