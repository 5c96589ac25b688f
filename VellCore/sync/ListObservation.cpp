/*
 * Ties an observation's life to the returned handle: the store keeps observers only weakly, so
 * dropping the handle ends deliveries.
 */
#include "sync/ListObservation.h"

#include "sync/LocalStore.h"

void Cancellable::cancel()
{
    if (!m_held)
        return;
    // Deliveries already on their way see the flag and stay silent.
    m_held->cancelled = true;
    m_held.reset();
}

Cancellable ListObservation::start(ErrorCallback onError, ChangeCallback onChange) const
{
    auto observer = std::make_shared<ListObserver>();
    observer->includeTrashed = m_includeTrashed;
    observer->onError = std::move(onError);
    observer->onChange = std::move(onChange);
    // If the store is already gone, neither callback ever runs, yet the returned handle still
    // reports itself active.
    if (const std::shared_ptr<LocalStore> store = m_store.lock())
        store->addObserver(observer);
    return Cancellable(observer);
}
