/*
 * Runs sync for the application: it opens the store, builds the transport and the engine, decides
 * when a pass runs and words what the user is told. startSyncing sets the parts up and stop takes
 * them down. Between the two, syncNow and the timer behind scheduleSync lead to performSync, which
 * works in the background and comes back through passFinished. Answers from other threads reach
 * the controller through a mailbox that the destructor empties. A generation number tells the
 * current pass from one begun before a stop, and a mirrored folder is bound to the store before
 * its lasting mirror starts.
 */
#include "sync/SyncController.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonValue>
#include <QNetworkInterface>

#include "markdown/Attachments.h"
#include "markdown/ImageCache.h"
#include "platform/AppSupport.h"
#include "platform/Defaults.h"
#include "platform/FileIO.h"
#include "platform/KeyStore.h"
#include "platform/ReadTextFile.h"
#include "platform/Workers.h"
#include "store/NoteStore.h"
#include "sync/FavoritesSync.h"
#include "sync/FolderMirror.h"
#include "sync/LocalStore.h"
#include "sync/NoteActivityRecorder.h"
#include "sync/SettingsSync.h"
#include "sync/SyncEngine.h"
#include "sync/SyncLog.h"
#include "sync/SyncedAgentSettings.h"
#include "sync/ViewsSync.h"
#include "syncserver/LocalSyncServer.h"

namespace {
// Store state set after a pass succeeds. While it is absent, bindFolder runs a pass of its own
// before it pairs files.
const QString kPassFetchDone = QStringLiteral("initialFetchDone");
// The folder whose files were paired with the notes, so the pairing runs once per folder.
const QString kMirrorBoundFolder = QStringLiteral("mirrorBoundFolder");
// A change the running mirror took from the folder goes up this soon.
constexpr double kImportedPassDelay = 1;
} // namespace

// Whoever posts back from the background checks here, under the lock, that the controller lives.
struct SyncController::Mailbox
{
    // Background code holds this across its check of `to` and its post, and the destructor while
    // it clears `to`, so the controller can't go between the two steps.
    QMutex lock;
    SyncController *to = nullptr;
};

namespace {

// What the picture hooks reach of each controller: its mirrored folder (while sync runs with one)
// and its database. The hooks are the process's; a test runs several computers in one process.
struct ImageHookTarget
{
    QString root; // canonical; empty when there is none
    // Weak, so that the table of hooks doesn't keep a store open after its controller has let it
    // go.
    std::weak_ptr<LocalStore> store;
};

struct ImageHooks
{
    QMutex lock;
    // The key is the controller's address, used for lookup and never followed; the destructor
    // removes the entry.
    QHash<const void *, ImageHookTarget> targets;

    static ImageHooks &shared()
    {
        static ImageHooks hooks;
        return hooks;
    }
};

} // namespace

SyncController &SyncController::shared()
{
    // Made on the first call and not deleted here, so it lasts as long as the process.
    // installPeople runs inside the initialiser and must not call shared() itself: entering a
    // static's initialisation again is undefined behaviour.
    static SyncController *controller = [] {
        auto *made = new SyncController(defaultStorePath(), Defaults::standard());
        NoteActivityRecorder::installPeople(*made);
        return made;
    }();
    return *controller;
}

QString SyncController::defaultStorePath()
{
    return LocalStore::defaultPath();
}

SyncController::SyncController(QString storePath, Defaults &defaults, QObject *parent)
    : QObject(parent)
    , m_storePath(std::move(storePath))
    , m_defaults(defaults)
    , m_mailbox(std::make_shared<Mailbox>())
{
    m_mailbox->to = this;
    NoteActivityRecorder::install();
    // The earlier product's files are taken over before the database's place is used.
    AppSupport::migrateIfNeeded();
    m_enabled = m_defaults.boolValue(enabledKey);
    // A value that isn't text, or a date that doesn't parse, leaves m_lastSynced empty, and the
    // status line then says "Not synced yet" until a success comes in.
    const QJsonValue last = m_defaults.value(lastSuccessKey);
    if (last.isString()) {
        const QDateTime at = QDateTime::fromString(last.toString(), Qt::ISODateWithMs);
        if (at.isValid())
            m_lastSynced = at;
    }
    deviceName = QSysInfo::machineHostName().isEmpty() ? QStringLiteral("Computer") : QSysInfo::machineHostName();
    // Cleaned the same way as in setMirroredFolder, because the path is compared as plain text
    // there and with the folder recorded as bound.
    if (const auto folder = m_defaults.string(folderKey); folder && !folder->isEmpty())
        m_mirroredFolder = QDir::cleanPath(*folder);
    m_scheduled.setSingleShot(true);
    connect(&m_scheduled, &QTimer::timeout, this, [this] { syncNow(QStringLiteral("scheduled")); });
    // start() on a running timer begins the second anew, so a burst of folder events ends in one
    // scan, a second after the last of them.
    m_imageScanSoon.setSingleShot(true);
    m_imageScanSoon.setInterval(1000);
    connect(&m_imageScanSoon, &QTimer::timeout, this, [this] {
        if (m_engine)
            scanFolderImages();
    });
}

SyncController::~SyncController()
{
    {
        // This comes first: a background thread that takes the lock afterwards finds no controller
        // and posts nothing, so the members can be taken down below.
        QMutexLocker locker(&m_mailbox->lock);
        m_mailbox->to = nullptr;
    }
    {
        QMutexLocker locker(&ImageHooks::shared().lock);
        ImageHooks::shared().targets.remove(this);
    }
    m_settingsSync.reset();
    m_favoritesSync.reset();
    // ViewsSync is one for the process. Without an engine here, the one that runs may belong to
    // another controller and has to go on.
    if (ViewsSync::isRunning() && m_engine)
        ViewsSync::stop();
    // The transport's event handler stays: a call still running in the background may report
    // through it, and the mailbox it posts to no longer names this controller.
    if (m_transport)
        m_transport->stopListening();
}

// Runs `work` on a worker and then the function it returns on the controller's thread. `work` must
// not touch the controller, which may be gone by then; the returned function may. Returning an
// empty function means that nothing is left to do.
void SyncController::background(std::function<std::function<void()>()> work)
{
    const std::shared_ptr<Mailbox> box = m_mailbox;
    const bool started = Workers::general().start([box, work = std::move(work)] {
        std::function<void()> then = work();
        // Held until the post is made, so the destructor can't clear `to` or end the object
        // between the check and the use of the pointer.
        QMutexLocker locker(&box->lock);
        if (!box->to || !then)
            return;
        Workers::post(box->to, [box, then = std::move(then)] {
            if (box->to)
                then();
        });
    });
    // Neither `work` nor its follow-up runs in this case, so a caller that waits for an answer
    // gets none.
    if (!started)
        syncLog(QStringLiteral("background work refused: the application is quitting"));
}

void SyncController::setNoteStore(NoteStore *notes)
{
    m_notes = notes;
    // The folder is passed on here and in setMirroredFolder, so the note store learns it whichever
    // of the two is called first.
    if (m_notes)
        m_notes->setSyncedFilesFolder(m_mirroredFolder);
}

void SyncController::setTransportFactory(TransportFactory factory)
{
    // Giving an empty factory brings back the address from the defaults. With a factory set,
    // hasServer() is true without a look at the address.
    m_factory = std::move(factory);
    m_factoryGiven = m_factory != nullptr;
}

// Builds the address from the defaults. An empty server name or `localServer` takes the local
// server's address, with the account replaced if one is set; another name takes the stored host,
// port, account and certificate. A stored database name overrides either. The result is empty when
// there is no local address or the address reports a problem.
std::optional<SyncServerAddress> SyncController::serverAddress() const
{
    const QString server = m_defaults.stringValue(serverKey).trimmed();
    const QString account = m_defaults.stringValue(accountKey).trimmed();
    SyncServerAddress address;
    if (server.isEmpty() || server == localServer) {
        const auto local = LocalSyncServer::address();
        if (!local)
            return std::nullopt;
        address = *local;
        if (!account.isEmpty())
            address.account = account;
    } else {
        address.host = server;
        // 5432 is PostgreSQL's usual port, taken when none is stored.
        address.port = int(m_defaults.integerValue(portKey, 5432));
        address.account = account;
        const QString certificate = m_defaults.stringValue(certificateKey).trimmed();
        address.rootCertificate = certificate.isEmpty() ? SyncServerAddress::systemRootCertificates : certificate;
    }
    if (const QString db = m_defaults.stringValue(databaseKey).trimmed(); !db.isEmpty())
        address.database = db;
    if (!address.problem().isEmpty())
        return std::nullopt;
    return address;
}

bool SyncController::hasServer() const
{
    return m_factoryGiven || serverAddress().has_value();
}

void SyncController::setServerPassword(const QByteArray &password, std::function<void(bool kept)> done)
{
    // The password is filed under the account of the current address, so the server settings have
    // to be in place before this is called. Without an address `done` hears false at once.
    const auto address = serverAddress();
    if (!address) {
        done(false);
        return;
    }
    KeyStore::shared().replaceLater(SyncServerAddress::keyStoreService, address->keyStoreAccount(), password, this,
                                    std::move(done));
}

// Words a refused sign-in. When the transport says that the keyring was the obstacle, the text
// tells that instead, and a wait for the keyring is set up that starts a pass once it answers. The
// flag keeps repeated failures from setting up a second wait.
QString SyncController::signInNotice()
{
    const std::optional<KeyStore::Answer> keyring = m_transport ? m_transport->keyringProblem() : std::nullopt;
    if (!keyring)
        return QStringLiteral("Sign in to the sync server in Settings \u203a Sync to sync.");
    // Sync goes on by itself once the keyring answers.
    if (!m_waitingForKeyring) {
        m_waitingForKeyring = true;
        m_transport->keyStore().whenAnswering(this, [this] {
            m_waitingForKeyring = false;
            syncNow(QStringLiteral("keyring"));
        });
    }
    return KeyStore::problem(*keyring, QStringLiteral("read the sync server\u2019s password"));
}

void SyncController::serverChanged()
{
    emit changed();
    if (!m_engine)
        return;
    // The transport was made with the old address, so sync is taken down and set up again. Without
    // an engine there is nothing to replace: startSyncing reads the settings when it runs.
    stop();
    startSyncing();
}

void SyncController::checkServerAccount(std::function<void(bool available)> done)
{
    const std::shared_ptr<LocalStore> db = store();
    if (!db || !hasServer()) {
        done(false);
        return;
    }
    // Uses the running transport, or makes one for this question alone, which the lambda keeps
    // alive until the answer is in. The address can be dereferenced here: with no factory given,
    // hasServer() was true because an address exists.
    std::shared_ptr<PostgresTransport> transport = m_transport;
    if (!transport && m_factory)
        transport = m_factory(db);
    else if (!transport)
        transport = std::make_shared<PostgresTransport>(db, *serverAddress());
    if (!transport) {
        done(false);
        return;
    }
    background([transport, done]() -> std::function<void()> {
        const bool available = transport->accountStatus() == PostgresTransport::AccountStatus::available;
        return [done, available] {
            done(available);
        };
    });
}

void SyncController::checkServerCertificate(const QString &host, int port,
                                            std::function<void(Result<ServerCertificateProbe>)> done)
{
    // `done` runs on the controller's thread with the probe or its error, and isn't called if the
    // controller goes first.
    background([host, port, done = std::move(done)]() -> std::function<void()> {
        Result<ServerCertificateProbe> probe = ServerCertificateProbe::fetch(host, port);
        return [done, probe = std::move(probe)] {
            done(probe);
        };
    });
}

Result<QString> SyncController::keepTrustedCertificate(const ServerCertificateProbe &probe)
{
    const QString folder = AppSupport::directory() + QStringLiteral("/SyncServerCertificates");
    // Named by what it is, so a certificate accepted before is found again and none is overwritten.
    QString name = probe.fingerprint;
    // A fingerprint AB:CD:EF becomes the file abcdef.crt, so its upper-case and lower-case
    // spellings lead to the same file.
    name.remove(u':');
    const QString file = folder + u'/' + name.toLower() + QStringLiteral(".crt");
    // Refused before a folder or file is made; an empty name would leave just ".crt", which unlike
    // certificates would then share.
    if (probe.certificate.isEmpty() || name.isEmpty())
        return Result<QString>::failure(QStringLiteral("The server\u2019s certificate can\u2019t be read."));
    if (auto made = FileIO::createDirectory(folder); !made)
        return Result<QString>::failure(made.error());
    if (auto written = FileIO::writeData(probe.certificate, file); !written)
        return Result<QString>::failure(QStringLiteral("The server\u2019s certificate couldn\u2019t be kept: ")
                                        + written.error());
    return file;
}

// Opens the database on the first call and keeps it. A failure sets the notice and returns null,
// and the next call tries again, so callers have to test what they get.
std::shared_ptr<LocalStore> SyncController::store()
{
    if (m_store)
        return m_store;
    auto opened = LocalStore::open(m_storePath);
    if (!opened) {
        syncLog(QStringLiteral("couldn't open ") + m_storePath + QStringLiteral(": ") + opened.error());
        setNotice(QStringLiteral("Couldn\u2019t open the synced library: ") + opened.error());
        return nullptr;
    }
    m_store = opened.value();
    // The observer holds the mailbox and not the controller, because the store is shared and can
    // outlive it.
    m_store->setDamageObserver([box = m_mailbox] {
        if (box->to)
            box->to->setNotice(QStringLiteral("The sync database is damaged. Quit and reopen Tobu: it will keep the "
                                              "damaged file aside and fetch your synced notes again."));
    });
    observeStore(m_store);
    return m_store;
}

// Sets up two watches. The first follows the shared folders and finds shares that ended; the
// second follows the counts of pending changes and conflicts and asks for a pass when more work is
// waiting.
void SyncController::observeStore(const std::shared_ptr<LocalStore> &store)
{
    // Weak, since a reader that held the store would keep it open for as long as the watch exists.
    // Once the store is gone, the readers answer with a failure.
    const std::weak_ptr<LocalStore> weak = store;
    m_sharedWatch = ValueWatch<QList<SharedFolder>>::start(
        *store, {QStringLiteral("sharedFolder")},
        [weak]() -> Result<QList<SharedFolder>> {
            if (const auto s = weak.lock())
                return s->sharedFolders();
            return Failure{QStringLiteral("closed")};
        },
        [this](const QList<SharedFolder> &folders) {
            // A folder shared with the user that goes without the user leaving it ended at its
            // owner's; the first list of a start is no news.
            QList<SharedFolder> ended;
            // With zones A and B before and only B now, A is reported as ended, unless this user
            // owns it or is leaving it.
            if (m_sharedFoldersRead)
                for (const SharedFolder &before : std::as_const(m_sharedFolders))
                    if (!before.isOwner && !m_leaving.contains(before.zone)
                        && std::none_of(folders.cbegin(), folders.cend(),
                                        [&](const SharedFolder &f) { return f.zone == before.zone; }))
                        ended << before;
            // The mark for leaving goes with its zone. Left in place, it would hide the end of the
            // same share if the user joined it again later.
            for (const SharedFolder &f : std::as_const(m_sharedFolders))
                if (std::none_of(folders.cbegin(), folders.cend(),
                                 [&](const SharedFolder &n) { return n.zone == f.zone; }))
                    m_leaving.remove(f.zone);
            // The new list is stored before the signals, so a slot that reads the controller
            // already sees it; `ended` keeps its own copies of the folders that went.
            m_sharedFolders = folders;
            m_sharedFoldersRead = true;
            emit changed();
            for (const SharedFolder &f : std::as_const(ended)) {
                syncLog(QStringLiteral("share ended: ") + f.mount);
                emit shareEnded(f);
            }
        });
    using Counts = std::pair<qint64, qint64>;
    m_countsWatch = ValueWatch<Counts>::start(
        *store,
        {QStringLiteral("note"), QStringLiteral("noteMeta"), QStringLiteral("setting"), QStringLiteral("attachment"),
         QStringLiteral("sharedFolder"), QStringLiteral("pendingDelete")},
        [weak]() -> Result<Counts> {
            const auto s = weak.lock();
            if (!s)
                return Failure{QStringLiteral("closed")};
            auto pending = s->pendingChangeCount();
            auto conflicts = s->conflictCount();
            if (!pending || !conflicts)
                return Failure{pending ? conflicts.error() : pending.error()};
            return Counts{pending.value(), conflicts.value()};
        },
        [this](const Counts &counts) {
            m_pendingCount = counts.first;
            m_conflictCount = counts.second;
            emit changed();
            // Only a growing count asks for a pass: going from 2 to 5 schedules one in three
            // seconds, going from 5 to 1 as uploads finish doesn't. Each further rise starts the
            // three seconds again.
            if (m_enabled && counts.first > m_lastPending)
                scheduleSync(3);
            m_lastPending = counts.first;
        });
}

void SyncController::setNotice(std::optional<QString> notice)
{
    if (m_notice == notice)
        return;
    m_notice = std::move(notice);
    emit changed();
}

void SyncController::start()
{
    if (m_enabled)
        startSyncing();
}

void SyncController::setEnabled(bool on)
{
    if (on == m_enabled)
        return;
    m_enabled = on;
    m_defaults.setBool(enabledKey, on);
    syncLog(on ? QStringLiteral("sync turned on") : QStringLiteral("sync turned off"));
    emit changed();
    if (on)
        startSyncing();
    else
        stop();
}

// An empty path means no folder. The old mirror stops before the path changes, and no new one
// starts here: the pass asked for at the end binds the folder, and handleSuccess then starts its
// mirror.
void SyncController::setMirroredFolder(const QString &folder)
{
    const std::optional<QString> clean = folder.isEmpty() ? std::nullopt : std::optional(QDir::cleanPath(folder));
    if (m_mirroredFolder == clean)
        return;
    stopMirror();
    m_mirroredFolder = clean;
    m_defaults.setString(folderKey, clean.value_or(QString()));
    syncLog(QStringLiteral("mirrored folder: ") + clean.value_or(QString()));
    if (m_notes)
        m_notes->setSyncedFilesFolder(m_mirroredFolder);
    emit changed();
    updateAttachmentHooks();
    if (!m_engine)
        return;
    // What the start of sync made of the old folder follows the new one now: its pictures (the
    // next pass carries them over), its favourites and the picture hooks.
    m_engine->setAttachmentRoot(clean);
    // Dropped first, because startFavoritesSync makes nothing without a folder or a note store,
    // and the mapping of the old folder must not stay in use.
    m_favoritesSync.reset();
    if (m_store)
        startFavoritesSync(m_store, QDateTime::currentDateTimeUtc());
    scanFolderImages();
    syncNow(QStringLiteral("folder changed"));
}

void SyncController::startMirrorIfBound()
{
    const std::shared_ptr<LocalStore> db = m_store;
    if (m_mirror || !m_engine || !m_mirroredFolder || !db)
        return;
    const QString folder = *m_mirroredFolder;
    if (!QFileInfo::exists(folder))
        return;
    // The recorded path has to equal the current one. Otherwise the folder's files haven't been
    // paired with this store, and the mirror waits until performSync has bound it.
    const auto bound = db->stateBlob(kMirrorBoundFolder);
    if (!bound || !*bound || QString::fromUtf8(**bound) != folder)
        return;
    auto mirror = std::make_shared<FolderMirror>(folder, db, deviceName, FolderMirror::DeleteMode::trash);
    const std::shared_ptr<Mailbox> box = m_mailbox;
    mirror->setOnImported([box] {
        if (box->to)
            box->to->scheduleSync(kImportedPassDelay);
    });
    // A picture dropped into the folder goes up now, not at the next start: the folder's events
    // are gathered for a second, then one scan looks for new pictures.
    mirror->setOnFolderEvent([box] {
        if (box->to)
            box->to->m_imageScanSoon.start();
    });
    // A folder that goes (moved, deleted, a disk unmounted) is said at once, and so is its return.
    mirror->setOnReachability([box, folder](bool reachable) {
        SyncController *to = box->to;
        if (!to)
            return;
        // Built before the branch, so the folder's return can recognise this notice: another text
        // set meanwhile stays. folderMissingNotice() uses the same words, which lets its notice be
        // cleared here too, so the two texts have to change together.
        const QString said
            = QStringLiteral("The synced folder \u201c%1\u201d can\u2019t be found.").arg(QFileInfo(folder).fileName());
        if (!reachable)
            to->setNotice(said);
        else if (to->m_notice == said)
            to->setNotice(to->heldBackNotice());
    });
    m_mirror = std::move(mirror);
    m_mirror->start();
    syncLog(QStringLiteral("mirroring ") + folder);
}

std::optional<QString> SyncController::folderMissingNotice() const
{
    if (!m_mirroredFolder)
        return std::nullopt;
    // The mirror's word counts beside the file system's: it may still hold the folder unreachable
    // when a directory exists at the path.
    const bool gone = !QFileInfo(*m_mirroredFolder).isDir() || (m_mirror && m_mirror->isUnreachable());
    if (!gone)
        return std::nullopt;
    return QStringLiteral("The synced folder \u201c%1\u201d can\u2019t be found.")
        .arg(QFileInfo(*m_mirroredFolder).fileName());
}

std::optional<QString> SyncController::passNotice() const
{
    // There is room for one notice, and a missing folder goes before notes that are held back.
    if (auto missing = folderMissingNotice())
        return missing;
    return heldBackNotice();
}

// Works on its arguments alone, because it runs in the background. The steps have a fixed order:
// fetch, pair, import, export, and only then record the folder as bound. A failure on the way
// leaves it unrecorded, so the next pass binds again; a first fetch that succeeded has its own
// mark and isn't repeated if that was stored.
std::optional<SyncError> SyncController::bindFolder(const std::shared_ptr<SyncEngine> &engine,
                                                    const std::shared_ptr<LocalStore> &db, const QString &folder,
                                                    const QString &device)
{
    // Notes that are at the server already pair with their files only once they were fetched;
    // before that they would come in twice, once from each side.
    const auto fetched = db->stateBlob(kPassFetchDone);
    if (!fetched || !*fetched) {
        syncLog(QStringLiteral("first sync for this store: fetching the sync server before reading the folder"));
        if (std::optional<SyncError> failed = engine->sync())
            return failed;
        (void)db->setStateBlob(kPassFetchDone, QByteArray(1, '\1'));
    }
    // This mirror serves the binding alone and is never started; startMirrorIfBound makes the
    // lasting one after the pass.
    const auto mirror = std::make_shared<FolderMirror>(folder, db, device, FolderMirror::DeleteMode::trash);
    const Result<int> paired = mirror->rebind();
    if (!paired)
        return SyncError::other(QStringLiteral("The mirrored folder couldn\u2019t be paired: ") + paired.error());
    if (Result<FolderMirror::Report> imported = mirror->importChanges(); !imported)
        return SyncError::other(QStringLiteral("The mirrored folder couldn\u2019t be read: ") + imported.error());
    if (Result<FolderMirror::Report> exported = mirror->exportChanges(); !exported)
        return SyncError::other(QStringLiteral("The mirrored folder couldn\u2019t be written: ") + exported.error());
    if (Result<void> recorded = db->setStateBlob(kMirrorBoundFolder, folder.toUtf8()); !recorded)
        return SyncError::other(recorded.error());
    syncLog(QStringLiteral("bound %1: %2 notes paired with files").arg(QFileInfo(folder).fileName()).arg(*paired));
    return std::nullopt;
}

void SyncController::stopMirror()
{
    if (!m_mirror)
        return;
    m_mirror->stop();
    m_mirror.reset();
}

// ---- Pictures of the mirrored folder ----

namespace {

// The bodies of the picture hooks, called on the thread of the write that made or brought the
// picture.
void pictureAdded(const QString &path)
{
    // The roots are canonical, so links in this path are resolved before the two are compared. A
    // file that doesn't exist gives an empty path and is queued nowhere.
    const QString file = QFileInfo(path).canonicalFilePath();
    QList<ImageHookTarget> targets;
    {
        // The table is copied under the lock and used without it, so that controllers can change
        // their entries while the stores are being handed work.
        QMutexLocker held(&ImageHooks::shared().lock);
        targets = ImageHooks::shared().targets.values();
    }
    for (const ImageHookTarget &target : std::as_const(targets))
        if (const auto store = target.store.lock(); store && !target.root.isEmpty() && !file.isEmpty())
            SyncController::queueAddedImage(file, target.root, store);
}

void picturesArrived(const QString &)
{
    // The hook runs on the thread that wrote the picture, so the reload is posted to the
    // application object. While the process has none, there is nothing to post to.
    if (QCoreApplication *app = QCoreApplication::instance())
        Workers::post(app, &SyncController::imagesArrived);
}

using PictureHook = void (*)(const QString &);

// Set only when another was set meanwhile: a hook changed while a pass calls it would be a race.
void installHook(std::function<void(const QString &)> &hook, PictureHook body)
{
    // target() is null for an empty function and for one that holds another type, so both count as
    // a hook that still has to be set.
    const PictureHook *current = hook.target<PictureHook>();
    if (!current || *current != body)
        hook = body;
}

} // namespace

void SyncController::installAttachmentHooks()
{
    // The entry is made before the hooks are set, so a picture reported right away finds its
    // store.
    updateAttachmentHooks();
    installHook(Attachments::didAdd, &pictureAdded);
    installHook(Attachments::didArrive, &picturesArrived);
}

void SyncController::updateAttachmentHooks()
{
    ImageHookTarget target;
    // Without a folder, or with one that doesn't exist, the root stays empty and pictureAdded
    // passes this controller by.
    if (m_mirroredFolder)
        target.root = QFileInfo(*m_mirroredFolder).canonicalFilePath();
    target.store = m_store;
    QMutexLocker locker(&ImageHooks::shared().lock);
    // Once sync started, pictures are queued while it is off as well: they go up at its next start.
    if (m_engine || ImageHooks::shared().targets.contains(this))
        ImageHooks::shared().targets.insert(this, target);
}

void SyncController::queueAddedImage(const QString &path, const QString &rootPath, std::shared_ptr<LocalStore> store)
{
    const QString clean = QDir::cleanPath(path);
    // Pictures of other libraries stay where they are.
    if (!clean.startsWith(rootPath + u'/') || !store)
        return;
    // One more than the root's length skips the slash, so /a/notes/img/x.png becomes img/x.png.
    const QString rel = clean.mid(rootPath.size() + 1);
    // Goes straight to the workers and not through background(), since there is no controller at
    // hand. The captured pointer keeps the store open until the picture is queued.
    Workers::general().start([clean, rel, store] {
        const std::optional<QByteArray> bytes = readRegularFile(clean);
        if (!bytes)
            return;
        if (const Result<bool> queued = store->addAttachment(rel, *bytes); !queued)
            syncLog(QStringLiteral("couldn't queue image ") + rel + QStringLiteral(": ") + queued.error());
    });
}

void SyncController::imagesArrived()
{
    ImageCache::shared().reloadLocalFiles();
}

void SyncController::scanFolderImages()
{
    const std::shared_ptr<LocalStore> db = m_store ? m_store : store();
    if (!m_mirroredFolder || !db)
        return;
    const QString folder = QDir::cleanPath(*m_mirroredFolder);
    background([this, db, folder]() -> std::function<void()> {
        // Taken before the scan, so a picture that arrives while it runs isn't older than the time
        // kept for the next one.
        const QDateTime started = QDateTime::currentDateTimeUtc();
        std::optional<QDateTime> since;
        // The time is kept as text in seconds, such as 1700000000.25. A missing or unreadable
        // value leaves `since` empty, and the scan then has no starting time.
        if (const auto blob = db->stateBlob(imageScanKey); blob && *blob) {
            bool ok = false;
            const double seconds = QString::fromUtf8(**blob).toDouble(&ok);
            if (ok)
                since = QDateTime::fromMSecsSinceEpoch(qint64(seconds * 1000), Qt::UTC);
        }
        const int queued = SyncEngine::queueImageFiles(folder, *db, since);
        (void)db->setStateBlob(
            imageScanKey,
            QString::number(double(started.toMSecsSinceEpoch()) / 1000.0, 'g', QLocale::FloatingPointShortest)
                .toUtf8());
        // With nothing queued no pass is asked for, though the new scan time was stored above all
        // the same.
        if (queued <= 0)
            return {};
        return [this, queued] {
            syncLog(QStringLiteral("queued %1 image(s) found in the folder").arg(queued));
            syncNow(QStringLiteral("images found"));
        };
    });
}

// Does nothing while an engine exists, and ends with a notice when the store doesn't open or no
// server is found. The other methods take m_engine as the sign that sync runs, so it is set only
// once there is a transport.
void SyncController::startSyncing()
{
    if (m_engine)
        return;
    const std::shared_ptr<LocalStore> db = store();
    if (!db)
        return;
    if (!hasServer()) {
        syncLog(QStringLiteral("no sync server set up; sync not started"));
        setNotice(
            QStringLiteral("No sync server is set up, so Tobu can\u2019t sync. Choose one in Settings \u203a Sync."));
        return;
    }
    checkEnvironment(*db);
    std::shared_ptr<PostgresTransport> transport;
    if (m_factory) {
        transport = m_factory(db);
    } else if (const auto address = serverAddress()) {
        transport = std::make_shared<PostgresTransport>(db, *address);
    }
    // A factory may return null, and the address is read a second time after hasServer(), so
    // either branch can come out empty.
    if (!transport) {
        setNotice(
            QStringLiteral("No sync server is set up, so Tobu can\u2019t sync. Choose one in Settings \u203a Sync."));
        return;
    }
    // Events come on any thread; each reaches the controller on the main thread, in order.
    const std::shared_ptr<Mailbox> box = m_mailbox;
    transport->onEvent = [box](PostgresTransportEvent event) {
        // Held over the post for the same reason as in background().
        QMutexLocker locker(&box->lock);
        if (!box->to)
            return;
        Workers::post(box->to, [box, event] {
            if (box->to)
                box->to->handleTransportEvent(event);
        });
    };
    std::optional<QString> root;
    if (m_mirroredFolder)
        root = QDir::cleanPath(*m_mirroredFolder);
    m_transport = transport;
    m_engine = std::make_shared<SyncEngine>(db, transport, deviceName, engineBatchSize, root);
    // Weak, because a strong pointer inside the engine's own observer could keep the engine alive
    // after stop().
    const std::weak_ptr<SyncEngine> engine = m_engine;
    m_statusSub = std::make_unique<SyncStatusSubject::Subscription>(
        m_engine->observeStatus([box, engine](const SyncStatus &status) {
            QMutexLocker locker(&box->lock);
            if (!box->to)
                return;
            Workers::post(box->to, [box, engine, status] {
                // A status of an engine that was stopped meanwhile is old news.
                if (box->to && engine.lock() && box->to->m_engine == engine.lock())
                    box->to->applyStatus(status);
            });
        }));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    m_settingsSync = std::make_unique<SettingsSync>(db, m_defaults, now);
    watchRelay(db);
    ViewsSync::start(db);
    startFavoritesSync(db, now);
    // Has to follow the making of m_engine: updateAttachmentHooks enters a controller only if it
    // has an engine or was entered before.
    installAttachmentHooks();
    scanFolderImages();
    m_transport->startListening();
    // Clears what an earlier failed start said. It comes before checkAccount(), so a notice set
    // there isn't wiped.
    setNotice(std::nullopt);
    emit changed();
    checkAccount();
}

void SyncController::setAgentRelay(AgentRelay *relay)
{
    m_relay = relay;
    // The old watch calls the old relay, so it goes first. A new one is made now only while sync
    // runs; otherwise startSyncing makes it. A null relay just ends the watch.
    m_relayWatch.reset();
    if (m_engine && m_store)
        watchRelay(m_store);
}

void SyncController::watchRelay(const std::shared_ptr<LocalStore> &db)
{
    if (!m_relay)
        return;
    m_relayWatch = SyncedAgentSettings::watchRelay(*db, [relay = m_relay] {
        if (relay)
            relay->settingsChanged();
    });
}

void SyncController::startFavoritesSync(const std::shared_ptr<LocalStore> &db, const QDateTime &now)
{
    if (!m_mirroredFolder || !m_notes)
        return;
    m_favoritesSync = std::make_unique<FavoritesSync>(db, *m_notes, FavoritesMapping::forFolder(*m_mirroredFolder),
                                                      m_defaults, now);
}

void SyncController::stop()
{
    m_scheduled.stop();
    m_imageScanSoon.stop();
    // A pass the engine has begun runs to its end; what it ends with is handled, but it no longer
    // counts as this controller's running pass.
    ++m_passGeneration;
    m_passRunning = false;
    m_syncAgain = false;
    // A status already posted can still arrive after this; it is dropped there, because m_engine
    // no longer matches its engine.
    m_statusSub.reset();
    m_settingsSync.reset();
    m_relayWatch.reset();
    ViewsSync::stop();
    m_favoritesSync.reset();
    stopMirror();
    if (m_transport) {
        m_transport->onEvent = nullptr;
        m_transport->stopListening();
        m_transport->resetEngineKeepingState();
    }
    m_transport.reset();
    // A pass under way holds its own pointer to the engine, so letting go here doesn't cut it off.
    m_engine.reset();
    // The store stays open, and its watches go on counting what waits for the next start.
    m_status = SyncStatus();
    m_notice.reset();
    emit changed();
}

// ---- Passes ----

void SyncController::syncNow(const QString &reason)
{
    if (!m_enabled || !m_engine)
        return;
    // The pass started or noted below does what the timer was waiting to ask for.
    m_scheduled.stop();
    if (m_passRunning) {
        // However many calls come during a pass, they lead to one more: passFinished sees the
        // flag, clears it and calls syncNow again.
        m_syncAgain = true;
        return;
    }
    syncLog(QStringLiteral("sync (") + reason + u')');
    m_passRunning = true;
    performSync();
}

void SyncController::scheduleSync(double seconds)
{
    if (!m_enabled || !m_engine)
        return;
    m_scheduledSeconds = seconds;
    // QTimer counts in milliseconds, so 1.5 becomes 1500. start() replaces a wait already running,
    // whether the new time is sooner or later: a retry due in a minute gives way to a change's
    // three seconds.
    m_scheduled.start(int(seconds * 1000));
}

std::optional<double> SyncController::scheduledDelay() const
{
    if (!m_scheduled.isActive())
        return std::nullopt;
    // The delay as it was asked for, not what is left of it.
    return m_scheduledSeconds;
}

void SyncController::performSync()
{
    // Both are taken now: the pointer keeps the engine alive through a stop(), and the number lets
    // passFinished tell whether one happened meanwhile.
    const std::shared_ptr<SyncEngine> engine = m_engine;
    const quint64 generation = m_passGeneration;
    const std::shared_ptr<LocalStore> db = store();
    if (!engine || !db) {
        passFinished(generation, std::nullopt);
        return;
    }
    // The mirrored folder is bound before the pass: a first fetch, then its files paired with
    // the notes. A folder that can't be found is said, and the pass goes on without it.
    std::optional<QString> unbound;
    if (m_mirroredFolder && !m_mirror) {
        if (const auto missing = folderMissingNotice()) {
            setNotice(missing);
        } else {
            // A state that can't be read counts as not bound, so the folder is paired again and
            // not mirrored unpaired.
            const auto bound = db->stateBlob(kMirrorBoundFolder);
            if (!bound || !*bound || QString::fromUtf8(**bound) != *m_mirroredFolder)
                unbound = *m_mirroredFolder;
        }
    } else if (const auto missing = folderMissingNotice()) {
        setNotice(missing);
    }
    // Only the answer touches the controller, and background() runs it only while it lives.
    background([this, engine, generation, db, unbound, device = deviceName]() -> std::function<void()> {
        std::optional<SyncError> outcome;
        if (unbound)
            outcome = bindFolder(engine, db, *unbound, device);
        // A binding that failed is the outcome of the pass, and the engine isn't run. After a good
        // one, this run can send what the import brought in.
        if (!outcome)
            outcome = engine->sync();
        return [this, generation, outcome = std::move(outcome)] {
            passFinished(generation, outcome);
        };
    });
}

void SyncController::passFinished(quint64 generation, std::optional<SyncError> outcome)
{
    // The outcome is handled for an older generation too; the running flag and the queued pass
    // below belong to the current one.
    if (!outcome)
        handleSuccess();
    else
        handleFailure(*outcome);
    checkSealingKeys();
    // If stop() and a new start came in between, say generation 4 here against 5 now, the flag
    // belongs to the newer pass, and clearing it would let two run at once.
    if (generation == m_passGeneration) {
        m_passRunning = false;
        // m_passRunning has to be false by now, or syncNow would just set the flag again and start
        // nothing.
        if (m_syncAgain) {
            m_syncAgain = false;
            syncNow(QStringLiteral("queued"));
        }
    }
    // Sent even when a queued pass has just begun, so it doesn't mean that sync is idle.
    emit passEnded();
}

void SyncController::handleSuccess()
{
    m_localStartTried.reset();
    if (m_store)
        (void)m_store->setStateBlob(kPassFetchDone, QByteArray(1, '\1'));
    // The growing wait of handleFailure starts over after a success.
    m_retryDelay = firstRetry;
    // The mirror comes before the notice, because passNotice() asks it whether the folder can be
    // reached.
    startMirrorIfBound();
    setNotice(passNotice());
    refreshInvitations();
}

void SyncController::refreshInvitations()
{
    if (!m_enabled || !m_transport)
        return;
    onServer(
        [this](PostgresTransport &t) -> std::function<void()> {
            auto offered = t.invitations();
            // A question that failed leaves the list already held in place and sends no signal.
            if (!offered)
                return {};
            return [this, list = offered.value()] {
                const bool same = list == m_invitations;
                m_invitations = list;
                if (!same)
                    emit invitationsChanged();
                // An invitation is announced once. Its key is remembered before the signal, so one
                // that stays on the list through later passes isn't told again.
                for (const PostgresInvitation &invitation : list) {
                    const QString key = invitationKey(invitation);
                    if (m_toldInvitations.contains(key))
                        continue;
                    m_toldInvitations.insert(key);
                    emit invitationArrived(invitation);
                }
            };
        },
        [] {});
}

std::optional<QString> SyncController::heldBackNotice() const
{
    const QStringList titles = m_transport ? m_transport->heldBackTitles() : QStringList();
    if (titles.isEmpty())
        return std::nullopt;
    if (titles.size() == 1)
        return QStringLiteral("\u201c%1\u201d holds a NUL character, which the sync server can\u2019t keep, so it "
                              "stays on this computer until the character is removed.")
            .arg(titles.first());
    return QStringLiteral("%1 notes hold a NUL character, which the sync server can\u2019t keep, so they stay on "
                          "this computer until the character is removed.")
        .arg(titles.size());
}

void SyncController::handleFailure(const SyncError &error)
{
    syncLog(QStringLiteral("sync failed: ") + error.description());
    // Kinds without a case of their own leave the notice as it was and still get the retry below.
    // After a stop() scheduleSync does nothing, though the delay still grows.
    switch (error.kind()) {
    case SyncError::Kind::networkUnavailable:
        // Offline only when this computer is; a server that is down is said as such.
        setNotice(
            serverOnThisComputer() || computerIsOnline()
                ? QStringLiteral("The sync server can\u2019t be reached. Changes will upload when it\u2019s back.")
                : QStringLiteral("Offline \u2014 changes will upload when you\u2019re back online."));
        startLocalServerIfStopped();
        break;
    case SyncError::Kind::quotaExceeded:
        setNotice(QStringLiteral("The sync server is full. Changes stay on this computer until there\u2019s space."));
        // A full server isn't asked again by the retry before fullServerRetry has passed; a delay
        // that has already grown longer stays.
        m_retryDelay = std::max(m_retryDelay, fullServerRetry);
        break;
    case SyncError::Kind::notAuthenticated: setNotice(signInNotice()); break;
    default: break;
    }
    scheduleSync(m_retryDelay);
    // Doubled for the next failure, up to the limit. If the first delay were 10 and the limit 60,
    // the waits would be 10, 20, 40, 60 and 60 again.
    m_retryDelay = std::min(m_retryDelay * 2, longestRetry);
}

void SyncController::applyStatus(const SyncStatus &status)
{
    m_status = status;
    emit statusChanged();
    if (status.lastSuccess) {
        // Compared before m_lastSynced is replaced, so the favourites are applied again after a
        // new success and not for a status that repeats the old time.
        if (status.lastSuccess != m_lastSynced && m_favoritesSync)
            m_favoritesSync->reapply();
        learnPeopleIfNeeded();
        m_lastSynced = status.lastSuccess;
        // The same ISO form with milliseconds that the constructor parses, in UTC so that a change
        // of time zone doesn't shift it.
        m_defaults.setString(lastSuccessKey, status.lastSuccess->toUTC().toString(Qt::ISODateWithMs));
    }
    // Said once the last success is in too: the status line read on it names the new time.
    emit changed();
}

// Handles events while it waits, because the end of a pass arrives as one on this thread; other
// handlers run meanwhile, so callers must be ready for that. A queued pass that follows is waited
// for too, but not one the timer still holds. True means that no pass is running, not that the
// last one succeeded.
bool SyncController::waitForSync(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (m_passRunning && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    return !m_passRunning;
}

void SyncController::appDidBecomeActive()
{
    if (!m_enabled)
        return;
    // The scan works in the background and asks for a pass of its own if it queues pictures, so
    // the pass below doesn't wait for it.
    scanFolderImages();
    syncNow(QStringLiteral("app active"));
}

QString SyncController::relativeSyncTime(const QDateTime &date, const QDateTime &now)
{
    // The divisions drop the rest: 3599 seconds read "59 min ago", 90000 read "1 day ago" and 20
    // days read "2 wk ago". A date later than `now` gives a negative number and reads "just now".
    const qint64 seconds = date.secsTo(now);
    if (seconds < 60)
        return QStringLiteral("just now");
    if (seconds < 3600)
        return QStringLiteral("%1 min ago").arg(seconds / 60);
    if (seconds < 86400)
        return QStringLiteral("%1 hr ago").arg(seconds / 3600);
    const qint64 days = seconds / 86400;
    if (days < 7)
        return days == 1 ? QStringLiteral("1 day ago") : QStringLiteral("%1 days ago").arg(days);
    const qint64 weeks = days / 7;
    return weeks == 1 ? QStringLiteral("1 wk ago") : QStringLiteral("%1 wk ago").arg(weeks);
}

QString SyncController::statusLine() const
{
    if (!m_enabled)
        return QStringLiteral("Sync is off");
    // Joined at the end into a line such as "Synced 5 min ago · 2 waiting to upload · 1 conflict";
    // a count of zero adds no part.
    QStringList parts;
    switch (m_status.phase.kind) {
    case SyncStatus::Phase::Kind::idle:
        parts << (m_lastSynced
                      ? QStringLiteral("Synced ") + relativeSyncTime(*m_lastSynced, QDateTime::currentDateTimeUtc())
                      : QStringLiteral("Not synced yet"));
        break;
    case SyncStatus::Phase::Kind::fetching:
    case SyncStatus::Phase::Kind::sending: parts << QStringLiteral("Syncing\u2026"); break;
    case SyncStatus::Phase::Kind::failed:
        // The line doesn't give the reason; errorDetail() does.
        parts << (m_pendingCount > 0 ? QStringLiteral("Not synced") : QStringLiteral("Sync problem"));
        break;
    }
    if (m_pendingCount > 0)
        parts << QString::number(m_pendingCount) + QStringLiteral(" waiting to upload");
    if (m_conflictCount == 1)
        parts << QStringLiteral("1 conflict");
    else if (m_conflictCount > 1)
        parts << QString::number(m_conflictCount) + QStringLiteral(" conflicts");
    return parts.join(QStringLiteral(" \u00b7 "));
}

std::optional<QString> SyncController::errorDetail() const
{
    if (m_status.phase.kind != SyncStatus::Phase::Kind::failed)
        return std::nullopt;
    const QString &message = m_status.phase.message;
    // The engine names a failure by its case; the settings say what it means.
    using K = SyncError::Kind;
    // A kind has to stand in both this list and the switch. One that is only in the list falls
    // through to the plain message, as does a message that matches no case name.
    for (const K kind : {K::unknownItem, K::permissionFailure, K::networkUnavailable, K::quotaExceeded, K::zoneNotFound,
                         K::notAuthenticated}) {
        if (message != SyncError::caseName(kind))
            continue;
        switch (kind) {
        case K::networkUnavailable: return unreachableSentence();
        case K::notAuthenticated:
            return QStringLiteral("The sync server didn\u2019t accept this account\u2019s name or password.");
        case K::unknownItem: return sharingErrorText(SyncError::unknownItem());
        case K::permissionFailure: return sharingErrorText(SyncError::permissionFailure());
        case K::quotaExceeded: return sharingErrorText(SyncError::quotaExceeded());
        case K::zoneNotFound: return sharingErrorText(SyncError::zoneNotFound());
        default: break;
        }
    }
    return message;
}

namespace {

// One probe for the process. While it is empty the network interfaces are asked, so setting an
// empty function brings that check back.
std::function<bool()> &onlineProbe()
{
    static std::function<bool()> probe;
    return probe;
}

} // namespace

void SyncController::setOnlineProbe(std::function<bool()> probe)
{
    onlineProbe() = std::move(probe);
}

bool SyncController::computerIsOnline()
{
    if (onlineProbe())
        return onlineProbe()();
    // Online: some interface other than loopback is up, running and has an address.
    const QList<QNetworkInterface> all = QNetworkInterface::allInterfaces();
    // This looks at the computer's own interfaces alone, so a network with no way to the server
    // still counts as online.
    return std::any_of(all.cbegin(), all.cend(), [](const QNetworkInterface &i) {
        const auto flags = i.flags();
        return flags.testFlag(QNetworkInterface::IsUp) && flags.testFlag(QNetworkInterface::IsRunning)
            && !flags.testFlag(QNetworkInterface::IsLoopBack) && !i.addressEntries().isEmpty();
    });
}

bool SyncController::serverOnThisComputer() const
{
    // The running transport's address goes before the settings, which may have changed since it
    // was made.
    const std::optional<SyncServerAddress> address = m_transport ? m_transport->address() : serverAddress();
    const QString host = address ? address->host : QString();
    return !address || address->viaSocket() || host == QLatin1String("localhost") || host == QLatin1String("127.0.0.1")
        || host == QLatin1String("::1");
}

QString SyncController::unreachableSentence() const
{
    const std::optional<SyncServerAddress> address = m_transport ? m_transport->address() : serverAddress();
    const QString host = address ? address->host : QString();
    // Asked before the network, because a server on this computer can be reached without one:
    // offline, the user still has to hear that it is the server that stopped.
    if (serverOnThisComputer())
        return QStringLiteral("The sync server on this computer isn\u2019t running.");
    if (!computerIsOnline())
        return QStringLiteral("This computer is offline.");
    // An address exists at this point, since having none would have counted as this computer
    // above, so `host` is the one that was tried.
    return QStringLiteral("The sync server \u201c%1\u201d isn\u2019t answering.").arg(host);
}
