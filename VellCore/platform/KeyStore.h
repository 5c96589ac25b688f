#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <functional>
#include <memory>
#include <optional>

class QObject;

// Where secrets such as the locked-note key live: items named by a service and an account,
// holding raw bytes. An item is only ever added, never replaced or deleted, so a key that other
// notes depend on can't be overwritten by accident. Implementations never write item data to a
// file or a log.
//
// A "synchronizable" item is one the user's other computers share. The desktop's Secret Service
// has no such thing, so there it is never found and can't be added; callers fall back to the
// local item.
//
// The keyring is a service outside the application that may take seconds to answer, wait for the
// user to unlock it, or not run at all. lookup(), add() and replace() wait for it, within a bound:
// call them off the main thread. The window uses lookupLater() and replaceLater(), which run them
// in the background and answer back on its thread.
class KeyStore : public std::enable_shared_from_this<KeyStore>
{
public:
    // How a lookup went.
    enum class Answer {
        found,
        missing, // the keyring answered: there is no such item
        refused, // the keyring said no (access denied, or the user cancelled its prompt)
        noKeyring, // no keyring runs to ask
        noAnswer, // the keyring runs but didn't answer in time (locked and waiting for the user, or hung)
    };
    struct Lookup
    {
        Answer answer = Answer::missing;
        QByteArray data; // when found
        bool found() const { return answer == Answer::found; }
        // The keyring couldn't be asked: whether the item exists is unknown.
        bool unknown() const { return answer != Answer::found && answer != Answer::missing; }
    };

    virtual ~KeyStore() = default;

    // The item, or why there is none.
    virtual Lookup lookup(const QString &service, const QString &account, bool synchronizable) = 0;
    // The item's data, or nothing when there is no such item or it can't be read (locked
    // keyring, refused access, no Secret Service).
    std::optional<QByteArray> read(const QString &service, const QString &account, bool synchronizable);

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

    // The same for the main thread: the call runs in the background and `done` runs on the thread
    // of `context`, never once `context` is gone. A store not held by a shared pointer must
    // outlive the call.
    void lookupLater(const QString &service, const QString &account, bool synchronizable, QObject *context,
                     std::function<void(Lookup)> done);
    void replaceLater(const QString &service, const QString &account, const QByteArray &data, QObject *context,
                      std::function<void(bool stored)> done);

    // Runs `then` once, on the thread of `context`, when the keyring answers again after it
    // couldn't be reached (it started, or a call that waited came back). Stores that are always
    // there never run it.
    virtual void whenAnswering(QObject *context, std::function<void()> then)
    {
        Q_UNUSED(context);
        Q_UNUSED(then);
    }

    // The sentence that tells the user why Tobu can't `what` ("read the sync server’s password")
    // when the keyring couldn't be asked; empty for the answers that need no word.
    static QString problem(Answer answer, const QString &what);

    // The Secret Service unless another store was installed.
    static KeyStore &shared();
    static std::shared_ptr<KeyStore> sharedStore();
    static void setShared(std::shared_ptr<KeyStore> store);
};
