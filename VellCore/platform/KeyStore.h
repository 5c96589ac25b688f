#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <memory>
#include <optional>

// Where secrets such as the locked-note key live: items named by a service and an account,
// holding raw bytes. An item is only ever added, never replaced or deleted, so a key that other
// notes depend on can't be overwritten by accident. Implementations never write item data to a
// file or a log.
//
// A "synchronizable" item is one the user's other computers share. The desktop's Secret Service
// has no such thing, so there it is never found and can't be added; callers fall back to the
// local item.
class KeyStore
{
public:
    virtual ~KeyStore() = default;

    // The item's data, or nothing when there is no such item or it can't be read (locked
    // keyring, refused access, no Secret Service).
    virtual std::optional<QByteArray> read(const QString &service, const QString &account, bool synchronizable) = 0;

    // Adds an item. True exactly when it was stored; false when one already exists or the store
    // refused.
    virtual bool add(const QString &service, const QString &account, const QByteArray &data, const QString &label,
                     bool synchronizable)
        = 0;

    // Stores a password the user typed in place of the one kept before (a local item only): the
    // one kind of item that is replaced, since the user changes it. True when it was stored.
    virtual bool replace(const QString &service, const QString &account, const QByteArray &data)
    {
        Q_UNUSED(service);
        Q_UNUSED(account);
        Q_UNUSED(data);
        return false;
    }

    // The Secret Service unless another store was installed.
    static KeyStore &shared();
    static void setShared(std::shared_ptr<KeyStore> store);
};
