#include "platform/SecretServiceKeyStore.h"

#include <QEventLoop>
#include <QtDebug>
#include <qt6keychain/keychain.h>

namespace {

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
    return replace(service, account, data);
}

bool SecretServiceKeyStore::replace(const QString &service, const QString &account, const QByteArray &data)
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
