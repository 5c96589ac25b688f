#include "platform/SecretServiceKeyStore.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QPointer>
#include <QSemaphore>
#include <QThread>
#include <QTimer>
#include <QtDebug>
#include <atomic>
#include <qt6keychain/keychain.h>

#include "platform/Workers.h"

namespace {

// The names a keyring takes on the session bus: the Secret Service's, and the KDE wallet's, which
// qtkeychain uses on that desktop.
const QStringList kKeyringNames{QStringLiteral("org.freedesktop.secrets"), QStringLiteral("org.kde.kwalletd5"),
                                QStringLiteral("org.kde.kwalletd6")};

using Answer = KeyStore::Answer;

// What a finished job says. A failure that isn't the keyring's own word (a call that timed out or
// found nobody on the bus) counts as no keyring while none owns its name, else as no answer.
Answer answerOf(const QKeychain::Job &job, bool keyringOnBus)
{
    switch (job.error()) {
    case QKeychain::NoError: return Answer::found;
    case QKeychain::EntryNotFound: return Answer::missing;
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser: return Answer::refused;
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented: return Answer::noKeyring;
    default: return keyringOnBus ? Answer::noAnswer : Answer::noKeyring;
    }
}

} // namespace

// One call of a caller that waits: its result is handed over through the semaphore.
struct KeyringRequest
{
    int op = 0;
    QString service;
    QString account;
    QByteArray data;
    QSemaphore done;
    KeyStore::Lookup result;
    // On the main thread only.
    bool answered = false;
    bool overdue = false; // answered by the bound while its job still runs
};

class SecretServiceKeyStore::Keyring : public QObject
{
public:
    enum { read = 0, add = 1, replace = 2 };

    Keyring(std::chrono::milliseconds startBound, std::chrono::milliseconds answerBound)
        : m_startBound(startBound)
        , m_answerBound(answerBound)
    { }

    // On the main thread: starts the request's job (or answers at once), answering within the bound.
    void run(const std::shared_ptr<KeyringRequest> &request)
    {
        watch();
        if (m_overdue > 0) {
            // A job past its bound holds the client's queue (it runs one job at a time): a new one
            // would only wait behind it.
            answer(request, {m_overdueAnswer, {}});
            return;
        }
        QElapsedTimer *since = new QElapsedTimer;
        since->start();
        armBound(request, std::shared_ptr<QElapsedTimer>(since));
        if (request->op == add) {
            // qtkeychain replaces an existing item; adding must never do that, so look first.
            startRead(request->service, request->account, [this, request](const QKeychain::Job &job) {
                const Answer found = answerOf(job, m_onBus);
                if (found == Answer::missing)
                    startWrite(request, [this, request](const QKeychain::Job &written) {
                        ended(request, {answerOf(written, m_onBus), {}});
                    });
                else
                    ended(request, {found == Answer::found ? Answer::missing : found, {}});
            });
        } else if (request->op == read) {
            startRead(request->service, request->account, [this, request](const QKeychain::Job &job) {
                const auto &reading = static_cast<const QKeychain::ReadPasswordJob &>(job);
                const Answer found = answerOf(job, m_onBus);
                ended(request, {found, found == Answer::found ? reading.binaryData() : QByteArray()});
            });
        } else {
            startWrite(request, [this, request](const QKeychain::Job &job) {
                ended(request, {answerOf(job, m_onBus), {}});
            });
        }
    }

    void whenAnswering(QObject *context, std::function<void()> then)
    {
        m_waiting.append({QPointer<QObject>(context), std::move(then)});
    }

private:
    void watch()
    {
        if (m_watcher)
            return;
        QDBusConnection bus = QDBusConnection::sessionBus();
        m_watcher = new QDBusServiceWatcher(this);
        if (!bus.isConnected())
            return;
        m_watcher->setConnection(bus);
        m_watcher->setWatchMode(QDBusServiceWatcher::WatchForOwnerChange);
        m_watcher->setWatchedServices(kKeyringNames);
        connect(m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
                [this](const QString &name, const QString &, const QString &owner) { ownerIs(name, owner); });
        for (const QString &name : kKeyringNames) {
            auto *asked
                = new QDBusPendingCallWatcher(bus.interface()->asyncCall(QStringLiteral("GetNameOwner"), name), this);
            connect(asked, &QDBusPendingCallWatcher::finished, this, [this, name](QDBusPendingCallWatcher *w) {
                w->deleteLater();
                const QDBusPendingReply<QString> reply = *w;
                if (!reply.isError())
                    ownerIs(name, reply.value());
            });
        }
    }

    void ownerIs(const QString &name, const QString &owner)
    {
        if (owner.isEmpty())
            m_owners.remove(name);
        else
            m_owners.insert(name);
        m_onBus = !m_owners.isEmpty();
        // A keyring that started may answer now: whoever waits for one tries again.
        if (m_onBus && m_overdue == 0)
            answeringAgain();
    }

    void armBound(const std::shared_ptr<KeyringRequest> &request, const std::shared_ptr<QElapsedTimer> &since)
    {
        const qint64 waited = since->elapsed();
        const auto bound = m_onBus ? m_answerBound : m_startBound;
        const std::weak_ptr<KeyringRequest> weak = request;
        QTimer::singleShot(std::max<qint64>(0, bound.count() - waited), this, [this, weak, since] {
            const std::shared_ptr<KeyringRequest> request = weak.lock();
            if (!request || request->answered)
                return;
            // The bus started a keyring meanwhile: it gets the longer bound.
            if (m_onBus && since->elapsed() < m_answerBound.count()) {
                armBound(request, since);
                return;
            }
            request->overdue = true;
            ++m_overdue;
            m_overdueAnswer = m_onBus ? Answer::noAnswer : Answer::noKeyring;
            answer(request, {m_overdueAnswer, {}});
        });
    }

    void startRead(const QString &service, const QString &account, std::function<void(const QKeychain::Job &)> then)
    {
        auto *job = new QKeychain::ReadPasswordJob(service, this);
        job->setAutoDelete(true);
        job->setInsecureFallback(false);
        job->setKey(account);
        connect(job, &QKeychain::Job::finished, this, [then = std::move(then)](QKeychain::Job *j) { then(*j); });
        job->start();
    }

    void startWrite(const std::shared_ptr<KeyringRequest> &request, std::function<void(const QKeychain::Job &)> then)
    {
        auto *job = new QKeychain::WritePasswordJob(request->service, this);
        job->setAutoDelete(true);
        job->setInsecureFallback(false);
        job->setKey(request->account);
        job->setBinaryData(request->data);
        connect(job, &QKeychain::Job::finished, this, [then = std::move(then)](QKeychain::Job *j) { then(*j); });
        job->start();
    }

    // A job came back: its caller gets the answer, unless the bound answered it already.
    void ended(const std::shared_ptr<KeyringRequest> &request, KeyStore::Lookup result)
    {
        if (request->overdue) {
            request->overdue = false;
            --m_overdue;
        }
        const bool reached = !result.unknown();
        if (!request->answered)
            answer(request, std::move(result));
        else if (!reached)
            m_troubled = true;
        if (reached && m_troubled && m_overdue == 0)
            answeringAgain();
    }

    void answer(const std::shared_ptr<KeyringRequest> &request, KeyStore::Lookup result)
    {
        if (result.unknown()) {
            if (!m_troubled)
                qWarning().noquote() << "[Vell] The keyring can't be reached:"
                                     << (result.answer == Answer::noKeyring ? "none runs" : "it doesn't answer");
            m_troubled = true;
        }
        request->answered = true;
        request->result = std::move(result);
        WorkerSync::handOver(request.get());
        request->done.release();
    }

    void answeringAgain()
    {
        m_troubled = false;
        const auto waiting = std::exchange(m_waiting, {});
        for (const auto &[context, then] : waiting) {
            if (context)
                Workers::post(context.data(), then);
        }
    }

    const std::chrono::milliseconds m_startBound;
    const std::chrono::milliseconds m_answerBound;
    QDBusServiceWatcher *m_watcher = nullptr;
    QSet<QString> m_owners;
    bool m_onBus = false; // a keyring owns one of its names
    int m_overdue = 0; // jobs past their bound that haven't come back
    Answer m_overdueAnswer = Answer::noAnswer;
    bool m_troubled = false; // the last word was that the keyring can't be reached
    QList<std::pair<QPointer<QObject>, std::function<void()>>> m_waiting;
};

SecretServiceKeyStore::SecretServiceKeyStore(std::chrono::milliseconds startBound,
                                             std::chrono::milliseconds answerBound)
    : m_keyring(new Keyring(startBound, answerBound), [](Keyring *keyring) { keyring->deleteLater(); })
{
    // Made wherever the store is first wanted; its jobs run on the main thread.
    if (QCoreApplication *app = QCoreApplication::instance())
        m_keyring->moveToThread(app->thread());
}

SecretServiceKeyStore::~SecretServiceKeyStore() = default;

KeyStore::Lookup SecretServiceKeyStore::call(Op op, const QString &service, const QString &account,
                                             const QByteArray &data)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return {Answer::noKeyring, {}};
    if (QThread::currentThread() == app->thread()) {
        static std::atomic<bool> said{false};
        if (!said.exchange(true))
            qWarning("[Vell] the keyring was asked on the main thread, which never waits for it");
        return {Answer::noAnswer, {}};
    }
    auto request = std::make_shared<KeyringRequest>();
    request->op = op == Op::read ? Keyring::read : op == Op::add ? Keyring::add : Keyring::replace;
    request->service = service;
    request->account = account;
    request->data = data;
    const std::shared_ptr<Keyring> keyring = m_keyring;
    Workers::post(keyring.get(), [keyring, request] { keyring->run(request); });
    // The keyring's side answers within its bound; this one is for a main thread that no longer
    // turns (a quit), after which nobody answers.
    if (!Workers::acquire(request->done, QDeadlineTimer(std::chrono::minutes(1))))
        return {Answer::noAnswer, {}};
    WorkerSync::takeOver(request.get());
    return request->result;
}

KeyStore::Lookup SecretServiceKeyStore::lookup(const QString &service, const QString &account, bool synchronizable)
{
    if (synchronizable)
        return {Answer::missing, {}};
    return call(Op::read, service, account, {});
}

bool SecretServiceKeyStore::add(const QString &service, const QString &account, const QByteArray &data,
                                const QString &label, bool synchronizable)
{
    // The Secret Service names items by service and account; qtkeychain gives no way to set a
    // separate label, so the label is not stored.
    Q_UNUSED(label);
    if (synchronizable)
        return false;
    return call(Op::add, service, account, data).answer == Answer::found;
}

bool SecretServiceKeyStore::replace(const QString &service, const QString &account, const QByteArray &data)
{
    return call(Op::replace, service, account, data).answer == Answer::found;
}

void SecretServiceKeyStore::whenAnswering(QObject *context, std::function<void()> then)
{
    const std::shared_ptr<Keyring> keyring = m_keyring;
    // A shared pointer to the guard: only the main thread reads it.
    auto guard = std::make_shared<QPointer<QObject>>(context);
    Workers::post(keyring.get(), [keyring, guard, then = std::move(then)]() mutable {
        if (!guard->isNull())
            keyring->whenAnswering(guard->data(), std::move(then));
    });
}
