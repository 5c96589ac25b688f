/*
 * Keeps the items in one hash, under a key made of service, account and the synchronizable flag,
 * with m_lock around each use. While the store is unreachable lookup, add and replace fail, but
 * item and put still work, so a test can look at and prepare the contents. whenAnswering gathers
 * callbacks, which becomeReachable posts.
 */
#include "platform/MemoryKeyStore.h"

#include "platform/Workers.h"

QString MemoryKeyStore::keyOf(const QString &service, const QString &account, bool synchronizable)
{
    // The zero characters keep the parts apart: "ab" with "c" and "a" with "bc" give different
    // keys.
    return service + QChar(0) + account + QChar(0) + QLatin1String(synchronizable ? "s" : "l");
}

KeyStore::Lookup MemoryKeyStore::lookup(const QString &service, const QString &account, bool synchronizable)
{
    // Counts failed calls too. The counter is atomic, so it needs no lock.
    ++reads;
    QMutexLocker locker(&m_lock);
    if (m_unreachable)
        return {*m_unreachable, {}};
    if (synchronizable && !synchronizableAvailable)
        return {Answer::missing, {}};
    const auto it = m_items.constFind(keyOf(service, account, synchronizable));
    if (it == m_items.constEnd())
        return {Answer::missing, {}};
    return {Answer::found, it->data};
}

bool MemoryKeyStore::add(const QString &service, const QString &account, const QByteArray &data, const QString &label,
                         bool synchronizable)
{
    ++adds;
    QMutexLocker locker(&m_lock);
    if (m_unreachable || refuseAdds || (synchronizable && !synchronizableAvailable))
        return false;
    const QString key = keyOf(service, account, synchronizable);
    // An existing item is kept, never overwritten.
    if (m_items.contains(key))
        return false;
    m_items.insert(key, Item{data, label});
    return true;
}

std::optional<MemoryKeyStore::Item> MemoryKeyStore::item(const QString &service, const QString &account,
                                                         bool synchronizable) const
{
    QMutexLocker locker(&m_lock);
    const auto it = m_items.constFind(keyOf(service, account, synchronizable));
    if (it == m_items.constEnd())
        return std::nullopt;
    return *it;
}

void MemoryKeyStore::put(const QString &service, const QString &account, bool synchronizable, const QByteArray &data)
{
    QMutexLocker locker(&m_lock);
    // Overwrites an existing item, and its label becomes empty.
    m_items.insert(keyOf(service, account, synchronizable), Item{data, QString()});
}

bool MemoryKeyStore::replace(const QString &service, const QString &account, const QByteArray &data)
{
    {
        // The lock ends with this block because put takes it again and a QMutex isn't recursive.
        QMutexLocker locker(&m_lock);
        if (m_unreachable || refuseAdds)
            return false;
    }
    put(service, account, false, data);
    return true;
}

void MemoryKeyStore::whenAnswering(QObject *context, std::function<void()> then)
{
    QMutexLocker locker(&m_lock);
    // Waits for the next becomeReachable, even if the store is reachable now.
    m_waiting.append({QPointer<QObject>(context), std::move(then)});
}

void MemoryKeyStore::becomeUnreachable(Answer answer)
{
    QMutexLocker locker(&m_lock);
    m_unreachable = answer;
}

void MemoryKeyStore::becomeReachable()
{
    QList<std::pair<QPointer<QObject>, std::function<void()>>> waiting;
    {
        QMutexLocker locker(&m_lock);
        m_unreachable.reset();
        // Empties the list, so each callback is posted once, and lets the posting happen without
        // the lock.
        waiting.swap(m_waiting);
    }
    for (const auto &[context, then] : waiting) {
        // The pointer is null once its object is destroyed, and the callback is then dropped.
        if (context)
            Workers::post(context.data(), then);
    }
}
