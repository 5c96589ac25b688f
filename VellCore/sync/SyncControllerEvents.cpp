#include "sync/LocalStore.h"
#include "sync/People.h"
#include "sync/SyncController.h"
#include "sync/SyncEngine.h"
#include "sync/SyncLog.h"
#include "syncserver/LocalSyncServer.h"

#include "sync/Database.h"

namespace {
const QString kEventFetchDone = QStringLiteral("initialFetchDone");
const QString kEventEnvironment = QStringLiteral("ckEnvironment");
const QString kEventZoneReady = QStringLiteral("ckZoneReady");
const QString kEventProduction = QStringLiteral("Production");
} // namespace

void SyncController::checkAccount()
{
    const std::shared_ptr<PostgresTransport> transport = m_transport;
    if (!transport)
        return;
    background([this, transport]() -> std::function<void()> {
        const PostgresTransport::AccountStatus status = transport->accountStatus();
        return [this, transport, status] {
            // An answer for a transport that was stopped meanwhile asks for nothing.
            if (m_transport == transport)
                accountAnswered(status);
        };
    });
}

void SyncController::accountAnswered(PostgresTransport::AccountStatus status)
{
    syncLog(QStringLiteral("sync account status: ") + QString::number(int(status)));
    using S = PostgresTransport::AccountStatus;
    switch (status) {
    case S::available:
        setNotice(std::nullopt);
        syncNow(QStringLiteral("start"));
        break;
    case S::restricted: setNotice(QStringLiteral("The sync server doesn\u2019t let this account sync.")); break;
    case S::noAccount: setNotice(signInNotice()); break;
    case S::temporarilyUnavailable:
        setNotice(QStringLiteral("The sync server can\u2019t be reached. Tobu will try again."));
        scheduleSync(60);
        startLocalServerIfStopped();
        break;
    default:
        setNotice(QStringLiteral("Couldn\u2019t check the sync account."));
        syncNow(QStringLiteral("start"));
        break;
    }
}

void SyncController::checkEnvironment(LocalStore &db)
{
    const auto stored = db.stateBlob(kEventEnvironment);
    std::optional<QString> environment;
    if (stored && stored.value())
        environment = QString::fromUtf8(*stored.value());
    if (environment == kEventProduction)
        return;
    const auto serverState = db.hasServerState();
    if (serverState && serverState.value()) {
        syncLog(QStringLiteral("moving from ") + environment.value_or(QStringLiteral("Development"))
                + QStringLiteral(" to ") + kEventProduction + QStringLiteral(": uploading everything again"));
        (void)SyncEngine::forgetServer(db);
        (void)db.setStateBlob(kEventZoneReady, std::nullopt);
    }
    (void)db.setStateBlob(kEventEnvironment, kEventProduction.toUtf8());
}

void SyncController::handleTransportEvent(PostgresTransportEvent event)
{
    if (!m_enabled || !m_engine || !store())
        return;
    const std::shared_ptr<SyncEngine> engine = m_engine;
    const std::shared_ptr<LocalStore> db = m_store;
    // The server state is forgotten in the background; `then` runs back here afterwards.
    const auto resetThen = [this, engine, db](bool clearFetch, std::function<void()> then) {
        background([this, engine, db, clearFetch, then = std::move(then)]() -> std::function<void()> {
            (void)engine->resetServerState();
            if (clearFetch)
                (void)db->setStateBlob(kEventFetchDone, std::nullopt);
            Q_UNUSED(this);
            return then;
        });
    };
    using E = PostgresTransportEvent;
    switch (event) {
    case E::remoteChangesAvailable:
        // During a pass, one more is queued instead: the delayed request would be replaced by the
        // retry a failing pass schedules, and news that the server is back would wait for it.
        if (m_passRunning)
            m_syncAgain = true;
        else
            scheduleSync(0.5);
        break;
    case E::accountSignedIn: {
        setNotice(std::nullopt);
        const auto state = db->hasServerState();
        if (state && state.value())
            resetThen(false, [this] { syncNow(QStringLiteral("signed in")); });
        else
            syncNow(QStringLiteral("signed in"));
        break;
    }
    case E::accountSignedOut:
        m_transport->resetEngine();
        resetThen(true, [this] {
            setNotice(QStringLiteral("Signed out of the sync server. Your notes stay on this computer."));
        });
        break;
    case E::accountSwitched:
        m_transport->resetEngine();
        resetThen(true, [this] {
            setNotice(std::nullopt);
            syncNow(QStringLiteral("account switched"));
        });
        break;
    case E::zoneDeleted:
    case E::zoneEncryptedDataReset:
        setNotice(std::nullopt);
        resetThen(false, [this] { syncNow(QStringLiteral("zone recreated")); });
        break;
    case E::zonePurged:
        m_transport->resetEngine();
        // The wipe took the account's keys: a computer that turns sync on after another made new
        // ones is asked for their recovery key, however often it was asked before.
        m_askedForRecoveryKey = false;
        resetThen(false, [this] {
            setEnabled(false);
            setNotice(QStringLiteral("Tobu\u2019s data was deleted from the sync server. Your notes stay on this "
                                     "computer; turn on \u201cSync with the sync server\u201d to upload them again."));
        });
        break;
    case E::quotaExceeded:
        setNotice(QStringLiteral("The sync server is full. Changes stay on this computer until there\u2019s space."));
        break;
    }
}

void SyncController::startLocalServerIfStopped()
{
    const QString server = m_defaults.stringValue(serverKey).trimmed();
    if (m_factoryGiven || !(server.isEmpty() || server == localServer) || !LocalSyncServer::port())
        return;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (m_localStartTried && m_localStartTried->secsTo(now) < localStartInterval)
        return;
    m_localStartTried = now;
    background([this]() -> std::function<void()> {
        const Result<bool> started = LocalSyncServer::startIfStopped();
        return [this, started] {
            if (!started) {
                syncLog(QStringLiteral("couldn't start the sync server on this computer: ") + started.error());
                return;
            }
            if (!*started)
                return;
            syncLog(QStringLiteral("started the sync server on this computer"));
            syncNow(QStringLiteral("sync server started"));
        };
    });
}

void SyncController::learnPeopleIfNeeded()
{
    if (m_learnedPeople || !m_transport || !m_store || m_sharedFolders.isEmpty())
        return;
    m_learnedPeople = true;
    const std::shared_ptr<PostgresTransport> transport = m_transport;
    const std::shared_ptr<LocalStore> db = m_store;
    const QList<SharedFolder> folders = m_sharedFolders;
    background([transport, db, folders]() -> std::function<void()> {
        for (const SharedFolder &folder : folders) {
            const auto share = transport->existingShare(folder.zone);
            if (!share || !share.value())
                continue;
            SyncRecord record;
            record.fields = share.value()->fields;
            (void)db->writer()->write([&record](Database &conn) { return People::learn(record, conn); });
        }
        return {};
    });
}
