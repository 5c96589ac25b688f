/*
 * Keeps one status and a table of followers in a shared state that subscriptions point to only
 * weakly. An update changes the status and copies it and the followers under lock, then calls them
 * with lock released; subscribe adds its follower in the same way. Both hold sending from start to
 * end, so a follower must not call either on the same subject: a QMutex isn't recursive, and the
 * thread would wait for itself.
 */
#include "sync/SyncStatusSubject.h"

#include <QMutexLocker>
#include <vector>

struct SyncStatusSubject::Subscription::State
{
    mutable QMutex lock;
    SyncStatus current; // guarded by lock
    std::map<int, std::shared_ptr<Follower>> followers; // guarded by lock
    int nextID = 1;
    // Sends are told in the order they were made: one send at a time.
    QMutex sending;
};

SyncStatusSubject::Subscription::Subscription(Subscription &&other) noexcept
    : m_state(std::move(other.m_state))
    , m_id(other.m_id)
{
    other.m_state.reset();
}

SyncStatusSubject::Subscription &SyncStatusSubject::Subscription::operator=(Subscription &&other) noexcept
{
    if (this != &other) {
        cancel();
        m_state = std::move(other.m_state);
        m_id = other.m_id;
        other.m_state.reset();
    }
    return *this;
}

void SyncStatusSubject::Subscription::cancel()
{
    // Gives nothing once the subject is gone, so a subscription may outlive it.
    if (const auto state = m_state.lock()) {
        QMutexLocker locker(&state->lock);
        state->followers.erase(m_id);
    }
    m_state.reset();
}

SyncStatusSubject::SyncStatusSubject() : m_state(std::make_shared<Subscription::State>()) { }

SyncStatus SyncStatusSubject::value() const
{
    QMutexLocker locker(&m_state->lock);
    return m_state->current;
}

void SyncStatusSubject::update(const std::function<void(SyncStatus &)> &change)
{
    QMutexLocker sending(&m_state->sending);
    SyncStatus now;
    std::vector<std::shared_ptr<Follower>> followers;
    {
        QMutexLocker locker(&m_state->lock);
        // Runs under lock, so the change must not call value() or cancel a subscription.
        change(m_state->current);
        now = m_state->current;
        // The copies keep the followers alive through the calls below; one cancelled meanwhile may
        // still hear this status.
        for (const auto &[id, follower] : m_state->followers)
            followers.push_back(follower);
    }
    // Told outside the lock: a follower may read the status or cancel itself.
    for (const auto &follower : followers)
        (*follower)(now);
}

SyncStatusSubject::Subscription SyncStatusSubject::subscribe(Follower follower)
{
    QMutexLocker sending(&m_state->sending);
    auto shared = std::make_shared<Follower>(std::move(follower));
    SyncStatus now;
    int id = 0;
    {
        QMutexLocker locker(&m_state->lock);
        id = m_state->nextID++;
        m_state->followers.emplace(id, shared);
        now = m_state->current;
    }
    (*shared)(now);
    return Subscription(m_state, id);
}
