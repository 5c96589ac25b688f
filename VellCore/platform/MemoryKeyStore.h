#pragma once

#include "platform/KeyStore.h"

#include <QHash>
#include <QMutex>
#include <atomic>

// A key store held in memory, for tests: it can be told to refuse adds and to offer or lack
// synchronizable items, and it counts the calls made to it. Safe on any thread, as the real one is:
// the sync engine reads the server's password on its own thread.
class MemoryKeyStore final : public KeyStore
{
public:
    struct Item
    {
        QByteArray data;
        QString label;
    };

    std::optional<QByteArray> read(const QString &service, const QString &account, bool synchronizable) override;
    bool add(const QString &service, const QString &account, const QByteArray &data, const QString &label,
             bool synchronizable) override;
    bool replace(const QString &service, const QString &account, const QByteArray &data) override;

    std::atomic<bool> synchronizableAvailable = true;
    std::atomic<bool> refuseAdds = false;
    std::atomic<int> reads = 0;
    std::atomic<int> adds = 0;

    std::optional<Item> item(const QString &service, const QString &account, bool synchronizable) const;
    void put(const QString &service, const QString &account, bool synchronizable, const QByteArray &data);

private:
    static QString keyOf(const QString &service, const QString &account, bool synchronizable);
    mutable QMutex m_lock;
    QHash<QString, Item> m_items;
};
