/*
 * Keeps key items in one hash under a lock, with switches that make reads and adds fail on demand.
 * read(), add() and replace() obey the switches, while put() and item() go past them, so a test
 * can set up and inspect the contents directly.
 */
#include "platform/MemoryKeyStore.h"

QString MemoryKeyStore::keyOf(const QString &service, const QString &account, bool synchronizable)
{
    // The zero characters keep the parts apart: "ab" with "c" and "a" with "bc" would otherwise
    // share a key. The last letter lets one account hold a synchronizable and a local item side by
    // side.
    return service + QChar(0) + account + QChar(0) + QLatin1String(synchronizable ? "s" : "l");
}

std::optional<QByteArray> MemoryKeyStore::read(const QString &service, const QString &account, bool synchronizable)
{
    // Counted before any check, so refused and fruitless reads count too.
    ++reads;
    QMutexLocker locker(&m_lock);
    if (synchronizable && !synchronizableAvailable)
        return std::nullopt;
    const auto it = m_items.constFind(keyOf(service, account, synchronizable));
    if (it == m_items.constEnd())
        return std::nullopt;
    return it->data;
}

bool MemoryKeyStore::add(const QString &service, const QString &account, const QByteArray &data, const QString &label,
                         bool synchronizable)
{
    ++adds;
    QMutexLocker locker(&m_lock);
    if (refuseAdds || (synchronizable && !synchronizableAvailable))
        return false;
    const QString key = keyOf(service, account, synchronizable);
    // An existing item is never overwritten here; that takes replace() or put().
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
    m_items.insert(keyOf(service, account, synchronizable), Item{data, QString()});
}

bool MemoryKeyStore::replace(const QString &service, const QString &account, const QByteArray &data)
{
    if (refuseAdds)
        return false;
    // put() takes the lock itself and the mutex isn't recursive, so it must not be held here. A
    // missing item is created, and an old label is lost.
    put(service, account, false, data);
    return true;
}
