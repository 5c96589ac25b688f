#include "platform/SecretServiceKeyStore.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QSemaphore>
#include <QThread>
#include <QtDebug>
#include <chrono>
#include <memory>
#include <qt6keychain/keychain.h>

#include "platform/Workers.h"

namespace {

// The key store's client delivers the last events of a job to the application's own thread after
// the job has reported its end; a job run on a worker thread is gone by then, and those events
// crash the application. So every job runs on the main thread, and a worker waits for it there
// (giving up at quit, or when nobody answers a locked keyring within a few minutes).
template<class R>
R onMainThread(std::function<R()> job, R gaveUp)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread())
        return job();
    struct Answer
    {
        QSemaphore done;
        R result;
    };
    auto answer = std::make_shared<Answer>();
    Workers::post(app, [answer, job = std::move(job)] {
        answer->result = job();
        WorkerSync::handOver(answer.get());
        answer->done.release();
    });
    if (!Workers::acquire(answer->done, QDeadlineTimer(std::chrono::minutes(3))))
        return gaveUp;
    WorkerSync::takeOver(answer.get());
    return answer->result;
}

// Runs a job to its end. The job deletes itself after finished() has been delivered.
void runToEnd(QKeychain::Job &job)
{
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

} // namespace

std::optional<QByteArray> SecretServiceKeyStore::read(const QString &service, const QString &account,
                                                      bool synchronizable)
{
    if (synchronizable)
        return std::nullopt;
    return onMainThread<std::optional<QByteArray>>([=] { return readHere(service, account); }, std::nullopt);
}

std::optional<QByteArray> SecretServiceKeyStore::readHere(const QString &service, const QString &account)
{
    QKeychain::ReadPasswordJob job(service);
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    job.setKey(account);
    runToEnd(job);
    if (job.error() == QKeychain::NoError)
        return job.binaryData();
    if (job.error() != QKeychain::EntryNotFound)
        qWarning().noquote() << "[Vell] The key store couldn't be read:" << job.errorString();
    return std::nullopt;
}

bool SecretServiceKeyStore::add(const QString &service, const QString &account, const QByteArray &data,
                                const QString &label, bool synchronizable)
{
    // The Secret Service names items by service and account; qtkeychain gives no way to set a
    // separate label, so the label is not stored.
    Q_UNUSED(label);
    if (synchronizable)
        return false;
    return onMainThread<bool>([=] { return addHere(service, account, data); }, false);
}

bool SecretServiceKeyStore::addHere(const QString &service, const QString &account, const QByteArray &data)
{
    // qtkeychain replaces an existing item; adding must never do that, so look first.
    {
        QKeychain::ReadPasswordJob probe(service);
        probe.setAutoDelete(false);
        probe.setInsecureFallback(false);
        probe.setKey(account);
        runToEnd(probe);
        if (probe.error() != QKeychain::EntryNotFound) {
            if (probe.error() != QKeychain::NoError)
                qWarning().noquote() << "[Vell] The key store couldn't be read:" << probe.errorString();
            return false;
        }
    }
    return replaceHere(service, account, data);
}

bool SecretServiceKeyStore::replace(const QString &service, const QString &account, const QByteArray &data)
{
    return onMainThread<bool>([=] { return replaceHere(service, account, data); }, false);
}

bool SecretServiceKeyStore::replaceHere(const QString &service, const QString &account, const QByteArray &data)
{
    QKeychain::WritePasswordJob job(service);
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    job.setKey(account);
    job.setBinaryData(data);
    runToEnd(job);
    if (job.error() != QKeychain::NoError) {
        qWarning().noquote() << "[Vell] The key store refused the item:" << job.errorString();
        return false;
    }
    return true;
}
