#pragma once

#include "platform/KeyStore.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QPointer>
#include <atomic>

// A key store held in memory, for tests: it can be told to refuse adds, to offer or lack
// synchronizable items, and to be out of reach as a keyring that doesn't run or doesn't answer;
// it counts the calls made to it. Safe on any thread, as the real one is.
class MemoryKeyStore final : public KeyStore
{
public:
    struct Item
    {
        QByteArray data;
        QString label;
    };

    Lookup lookup(const QString &service, const QString &account, bool synchronizable) override;
    bool add(const QString &service, const QString &account, const QByteArray &data, const QString &label,
             bool synchronizable) override;
    bool replace(const QString &service, const QString &account, const QByteArray &data) override;
    void whenAnswering(QObject *context, std::function<void()> then) override;

    std::atomic<bool> synchronizableAvailable = true;
    std::atomic<bool> refuseAdds = false;
    std::atomic<int> reads = 0;
    std::atomic<int> adds = 0;

    // Every call answers `answer` (noKeyring, noAnswer or refused) from now on, and stores nothing.
    void becomeUnreachable(Answer answer);
    // Answers again, and runs what waited for that.
    void becomeReachable();

    std::optional<Item> item(const QString &service, const QString &account, bool synchronizable) const;
    void put(const QString &service, const QString &account, bool synchronizable, const QByteArray &data);

private:
    static QString keyOf(const QString &service, const QString &account, bool synchronizable);
    mutable QMutex m_lock;
    QHash<QString, Item> m_items;
    std::optional<Answer> m_unreachable;
    QList<std::pair<QPointer<QObject>, std::function<void()>>> m_waiting;
};
