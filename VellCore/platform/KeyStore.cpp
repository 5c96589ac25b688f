/*
 * Puts a main-thread face on a key store whose calls block, and holds the store the process
 * shares. The background variants hand the blocking call to a worker and post its result back to
 * the application object, where it is dropped if the context has gone. The shared store is made on
 * first use, under a lock, unless setShared() has installed another.
 */
#include "platform/KeyStore.h"

#include <QCoreApplication>
#include <QMutex>
#include <QPointer>

#include "platform/SecretServiceKeyStore.h"
#include "platform/Workers.h"

namespace {

QMutex &currentLock()
{
    static QMutex lock;
    return lock;
}

// Touched only with currentLock() held. Both are function-local statics, so they exist by their
// first use, even one from another static's initialiser.
std::shared_ptr<KeyStore> &current()
{
    static std::shared_ptr<KeyStore> store;
    return store;
}

// Runs `call` in the background and `answer` with its result on the main thread while `context`
// lives. The store stays alive meanwhile when a shared pointer holds it.
template<class R>
void later(KeyStore *store, QObject *context, std::function<R(KeyStore &)> call, std::function<void(R)> answer,
           R refused)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    // Made and read on the main thread; the worker only carries it.
    const auto guard = std::make_shared<QPointer<QObject>>(context);
    // Null for a store that no shared pointer owns; the worker then has only the raw pointer.
    const std::shared_ptr<KeyStore> held = store->weak_from_this().lock();
    const auto hand = [guard, answer](R result) {
        if (!guard->isNull())
            answer(std::move(result));
    };
    const bool started = Workers::general().start([store, held, app, call = std::move(call), hand] {
        R result = call(*store);
        Workers::post(app, [hand, result = std::move(result)]() mutable { hand(std::move(result)); });
    });
    // The task was never taken, so `refused` travels back the way a real result would.
    if (!started)
        Workers::post(app, [hand, refused] { hand(refused); });
}

} // namespace

std::optional<QByteArray> KeyStore::read(const QString &service, const QString &account, bool synchronizable)
{
    Lookup found = lookup(service, account, synchronizable);
    if (!found.found())
        return std::nullopt;
    return std::move(found.data);
}

void KeyStore::lookupLater(const QString &service, const QString &account, bool synchronizable, QObject *context,
                           std::function<void(Lookup)> done)
{
    // A lookup that couldn't be started counts as noAnswer, not missing: unknown() is then true
    // and the result doesn't claim that the item is absent.
    later<Lookup>(
        this, context, [=](KeyStore &store) { return store.lookup(service, account, synchronizable); }, std::move(done),
        Lookup{Answer::noAnswer, {}});
}

void KeyStore::replaceLater(const QString &service, const QString &account, const QByteArray &data, QObject *context,
                            std::function<void(bool)> done)
{
    later<bool>(
        this, context, [=](KeyStore &store) { return store.replace(service, account, data); }, std::move(done), false);
}

QString KeyStore::problem(Answer answer, const QString &what)
{
    switch (answer) {
    case Answer::noKeyring:
        return QStringLiteral("No keyring is running, so Tobu can\u2019t ") + what
            + QStringLiteral(": start your desktop\u2019s keyring, or install one such as GNOME Keyring or KeePassXC.");
    case Answer::noAnswer:
        return QStringLiteral("The keyring isn\u2019t answering, so Tobu can\u2019t ") + what
            + QStringLiteral(": unlock your desktop\u2019s keyring, or start it again.");
    case Answer::refused:
        return QStringLiteral("The keyring turned Tobu away, so it can\u2019t ") + what
            + QStringLiteral(": allow Tobu in your desktop\u2019s keyring.");
    case Answer::found:
    case Answer::missing: break;
    }
    return {};
}

KeyStore &KeyStore::shared()
{
    return *sharedStore();
}

std::shared_ptr<KeyStore> KeyStore::sharedStore()
{
    // Held through the construction, so two threads arriving first can't make two stores. QMutex
    // isn't recursive: the store's constructor must not call back into here.
    QMutexLocker locker(&currentLock());
    if (!current())
        current() = std::make_shared<SecretServiceKeyStore>();
    return current();
}

void KeyStore::setShared(std::shared_ptr<KeyStore> store)
{
    QMutexLocker locker(&currentLock());
    // After a null pointer the next sharedStore() makes the default store again. Whoever still
    // holds the old store keeps it alive.
    current() = std::move(store);
}
