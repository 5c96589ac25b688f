#pragma once

#include <QDateTime>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

#include "sync/PostgresTransport.h"
#include "sync/SharedFolder.h"
#include "sync/SyncStatus.h"
#include "sync/SyncStatusSubject.h"
#include "sync/TableWatch.h"
#include "syncserver/ServerCertificateProbe.h"

class AgentRelay;
class Defaults;
class FavoritesSync;
class FolderMirror;
class LocalStore;
class NoteStore;
class SettingsSync;
class SyncEngine;

// The one object through which the windows see and steer sync: on or off, the account and the
// server's events, one pass at a time with queued follow-ups and growing retries, the status line
// and one notice sentence. It owns the sync database for the whole process and, while sync runs,
// the transport, the engine and the satellites that carry settings, favourites and agent views.
// Main thread only; passes and server calls run in the background and report back here.
class SyncController : public QObject
{
    Q_OBJECT
public:
    static inline const QString enabledKey = QStringLiteral("syncWithICloud");
    static inline const QString folderKey = QStringLiteral("syncFolderPath");
    static inline const QString lastSuccessKey = QStringLiteral("syncLastSuccess");
    // Where the server is: "local" (or nothing) for this user's own server on this computer, else a
    // host name; with its port, database and the account to use there.
    static inline const QString serverKey = QStringLiteral("syncServer");
    static inline const QString portKey = QStringLiteral("syncServerPort");
    static inline const QString databaseKey = QStringLiteral("syncServerDatabase");
    static inline const QString accountKey = QStringLiteral("syncAccount");
    // A server elsewhere whose certificate no public authority signed: the file of the certificate
    // (or its signer's) to trust for it; empty for the system's authorities.
    static inline const QString certificateKey = QStringLiteral("syncServerCertificate");
    // The SHA-256 fingerprint of that certificate, as the user accepted it.
    static inline const QString fingerprintKey = QStringLiteral("syncServerFingerprint");
    static inline const QString localServer = QStringLiteral("local");
    static constexpr int engineBatchSize = 250;
    static constexpr double firstRetry = 20;
    static constexpr double longestRetry = 1800;
    static constexpr double fullServerRetry = 900;
    // Seconds between two starts of this computer's own server that didn't bring it back.
    static constexpr qint64 localStartInterval = 300;

    // How the controller reaches the server; none when no server is set up.
    using TransportFactory = std::function<std::shared_ptr<PostgresTransport>(std::shared_ptr<LocalStore>)>;

    // The one instance, on the sync database in the application's folder and the user's settings.
    static SyncController &shared();
    static QString defaultStorePath();

    SyncController(QString storePath, Defaults &defaults, QObject *parent = nullptr);
    ~SyncController() override;

    // Tests and the settings tab: how transports are made from now on (the next start uses it).
    void setTransportFactory(TransportFactory factory);
    // The note store whose favourites travel (by default none: favourites stay local).
    void setNoteStore(NoteStore *notes);
    // The relay of agents' questions whose maps this controller follows while sync runs.
    void setAgentRelay(AgentRelay *relay);

    // The server the settings name, with the account; none when no server is set up.
    std::optional<SyncServerAddress> serverAddress() const;
    // Whether a transport can be made: the counterpart of a build that may sync at all.
    bool hasServer() const;
    // Keeps the password of the account the settings name in the key store, never in a file;
    // `done` hears, back here, whether it was kept: not when there is no such account or the key
    // store refused it. The keyring is never waited for here.
    void setServerPassword(const QByteArray &password, std::function<void(bool kept)> done);
    // The server or account changed in the settings: sync that runs starts again on it.
    void serverChanged();
    // Asks the server whether the account can sync now, without turning sync on.
    void checkServerAccount(std::function<void(bool available)> done);
    // The certificate a server elsewhere presents, fetched in the background before anything of the
    // account goes to it; `done` runs here, while the controller lives.
    void checkServerCertificate(const QString &host, int port,
                                std::function<void(Result<ServerCertificateProbe> probe)> done);
    // Keeps the accepted certificate in the application's folder and answers its file, which the
    // certificate key then names: from then on only a server that shows it is trusted.
    static Result<QString> keepTrustedCertificate(const ServerCertificateProbe &probe);

    // ---- Published state ----
    bool isEnabled() const { return m_enabled; }
    const SyncStatus &status() const { return m_status; }
    const std::optional<QString> &notice() const { return m_notice; }
    qint64 pendingCount() const { return m_pendingCount; }
    qint64 conflictCount() const { return m_conflictCount; }
    const std::optional<QDateTime> &lastSynced() const { return m_lastSynced; }
    const QList<SharedFolder> &sharedFolders() const { return m_sharedFolders; }
    const std::optional<QString> &mirroredFolder() const { return m_mirroredFolder; }
    const QString &storePath() const { return m_storePath; }
    QString deviceName;

    // The sync database, opened at the first call; none (and a notice) while it won't open.
    std::shared_ptr<LocalStore> store();
    std::shared_ptr<PostgresTransport> transport() const { return m_transport; }
    bool isRunning() const { return m_engine != nullptr; }

    void start();
    void setEnabled(bool on);
    // Keeps the folder under the folder key. While sync runs, everything sync made of the old
    // folder follows the new one at once: the engine's pictures (carried over by the next pass),
    // the favourites, the picture hooks; the folder is paired once a first fetch is done, then
    // mirrored. An empty folder forgets it. Either way a running mirror stops.
    void setMirroredFolder(const QString &folder);
    // The running mirror of the chosen folder; none before the first pass that went through with
    // it paired, or while sync is off.
    const std::shared_ptr<FolderMirror> &mirror() const { return m_mirror; }
    // After a pass that went through: runs the mirror of a folder that is there and was paired
    // (a pass pairs it first).
    void startMirrorIfBound();
    void stopMirror();

    // ---- Pictures of the mirrored folder ----
    // Pictures written beside the folder's notes go up with them (the hook of every picture
    // written for a note); pictures that arrived make open editors draw them again.
    static void queueAddedImage(const QString &path, const QString &rootPath, std::shared_ptr<LocalStore> store);
    static void imagesArrived();
    // Queues the folder's pictures that are new or changed since the last scan, in the background.
    void scanFolderImages();
    static inline const QString imageScanKey = QStringLiteral("imageScan");

    // ---- Passes ----
    void syncNow(const QString &reason);
    void scheduleSync(double seconds);
    bool isPassRunning() const { return m_passRunning; }
    // The delay of the pending delayed request, in seconds; none when nothing waits.
    std::optional<double> scheduledDelay() const;
    double retryDelay() const { return m_retryDelay; }
    void appDidBecomeActive();
    QString statusLine() const;
    std::optional<QString> errorDetail() const;
    // Whether this computer has a network at all (an interface other than loopback, up and with an
    // address); tests put in their own answer, an empty one restores the real one.
    static bool computerIsOnline();
    static void setOnlineProbe(std::function<bool()> probe);
    // Which is down, when the sync server can't be reached: this computer's server, this computer's
    // network, or the server elsewhere.
    QString unreachableSentence() const;
    bool serverOnThisComputer() const;
    static QString relativeSyncTime(const QDateTime &date, const QDateTime &now);

    // ---- Server events ----
    void handleTransportEvent(PostgresTransportEvent event);

    // ---- Folder sharing ----
    using Done = std::function<void(std::optional<QString> error)>;
    using ShareDone = std::function<void(std::optional<PostgresShare> share, std::optional<QString> error)>;
    static QString syncOffSharingMessage();
    // The folder's path inside the mirrored folder; none for the folder itself or one outside it.
    std::optional<QString> syncedPath(const QString &folderPath) const;
    std::optional<SharedFolder> sharedFolder(const std::optional<QString> &syncedPath) const;
    int lockedNoteCount(const QString &syncedPath);
    // Shares the folder (reusing the row of an earlier attempt) and answers its share.
    void prepareShare(const QString &syncedPath, ShareDone done);
    // The folder's share, or none when it has none any more.
    void currentShare(const SharedFolder &folder, ShareDone done);
    // Lets an account in (reading, or also writing) or changes what it may do; or takes it out.
    void invite(const SharedFolder &folder, const QString &account, bool canWrite, ShareDone done);
    void removeMember(const SharedFolder &folder, const QString &account, ShareDone done);
    // The owner stops sharing (the notes stay); a member leaves (the folder goes).
    void endSharing(const SharedFolder &folder, Done done);
    // Shares offered to this account that it hasn't joined.
    void invitations(std::function<void(QList<PostgresInvitation> offered, std::optional<QString> error)> done);
    // Joins a share; a failure lands in the notice.
    void acceptShare(const PostgresInvitation &invitation, Done done = {});
    // A sentence for a failed sharing call.
    static QString sharingErrorText(const SyncError &error);

    // ---- The key that seals the notes ----
    static QString recoveryKeyNotice();
    // Whether this computer waits for the account's recovery key before it can sync.
    bool needsRecoveryKey() const;
    // The recovery key of an account key this computer just made, handed out once (the window
    // shows it when recoveryKeyToShow() is emitted).
    std::optional<QString> takeRecoveryKeyToShow();
    // The recovery key of the account key this computer holds; or why it can't be had.
    void recoveryKey(std::function<void(std::optional<QString> text, std::optional<QString> error)> done);
    // Takes a recovery key typed on a second computer; `done` hears the sentence of a refusal,
    // and nothing was written then. A kept key starts a pass.
    void useRecoveryKey(const QString &text, Done done);
    // The people of a shared folder with their key fingerprints ("__defaultOwner__" for this
    // account).
    void
    fingerprints(const SharedFolder &folder,
                 std::function<void(QList<std::pair<QString, QString>> people, std::optional<QString> error)> done);

    // Returns once no pass runs, spinning the event loop (tests and the benchmark).
    bool waitForSync(int timeoutMs = 60000);

    // The invitations to other people's folders waiting for this account, as the last pass found
    // them.
    const QList<PostgresInvitation> &offeredInvitations() const { return m_invitations; }
    static QString invitationKey(const PostgresInvitation &invitation)
    {
        return invitation.owner + u'|' + invitation.zoneName;
    }

signals:
    // Any published value changed.
    void changed();
    // An invitation this process hadn't seen: told once per invitation.
    void invitationArrived(const PostgresInvitation &invitation);
    void invitationsChanged();
    // A folder shared with the user went from the library without the user leaving it: its
    // owner stopped sharing it or removed the user.
    void shareEnded(const SharedFolder &folder);
    // A pass ended and was handled.
    void passEnded();
    // The engine's status arrived (each phase of a pass).
    void statusChanged();
    // This computer made the account's key: its recovery key is to be shown, once.
    void recoveryKeyToShow();
    // The account's notes are sealed with a key this computer lacks: ask for the recovery key.
    void recoveryKeyWanted();

private:
    struct Mailbox;
    // The seam through which all blocking work leaves the main thread: `work` runs in the
    // background and answers what to do back here, which runs only while the controller lives.
    void background(std::function<std::function<void()>()> work);

    void startSyncing();
    void stop();
    // The picture hooks, made once, and what they reach of this controller.
    void installAttachmentHooks();
    void updateAttachmentHooks();
    void observeStore(const std::shared_ptr<LocalStore> &store);
    void startFavoritesSync(const std::shared_ptr<LocalStore> &store, const QDateTime &now);
    void watchRelay(const std::shared_ptr<LocalStore> &store);
    void setNotice(std::optional<QString> notice);
    // What to say of the notes the server can't take, when there are any.
    std::optional<QString> heldBackNotice() const;
    // "The synced folder … can't be found." while the mirrored folder is gone or out of reach.
    std::optional<QString> folderMissingNotice() const;
    // What a pass that went through leaves said.
    std::optional<QString> passNotice() const;
    // Pairs the folder's files with the notes, after a first fetch; on the pass's thread.
    static std::optional<SyncError> bindFolder(const std::shared_ptr<SyncEngine> &engine,
                                               const std::shared_ptr<LocalStore> &db, const QString &folder,
                                               const QString &device);
    // What the user is told when the server turned the account away: sign in, or, when the
    // password couldn't be read, what the keyring needs (and sync goes on once it answers).
    QString signInNotice();
    void performSync();
    void passFinished(quint64 generation, std::optional<SyncError> outcome);
    void handleSuccess();
    void handleFailure(const SyncError &error);
    void applyStatus(const SyncStatus &status);
    void checkAccount();
    void accountAnswered(PostgresTransport::AccountStatus status);
    void checkEnvironment(LocalStore &store);
    void learnPeopleIfNeeded();
    // This user's own server on this computer, which the settings name, doesn't answer: when it is
    // made but stopped, it is started in the background and a pass follows. Tried again only after
    // a while, so a server that won't start isn't started at every pass.
    void startLocalServerIfStopped();
    // After a pass: a recovery key made to show, or one wanted.
    void checkSealingKeys();
    // Runs a blocking call on the transport in the background.
    void onServer(std::function<std::function<void()>(PostgresTransport &)> call, const std::function<void()> &offline);

    QString m_storePath;
    Defaults &m_defaults;
    TransportFactory m_factory;
    bool m_factoryGiven = false;
    NoteStore *m_notes = nullptr;

    bool m_enabled = false;
    SyncStatus m_status;
    std::optional<QString> m_notice;
    qint64 m_pendingCount = 0;
    qint64 m_conflictCount = 0;
    std::optional<QDateTime> m_lastSynced;
    QList<SharedFolder> m_sharedFolders;
    std::optional<QString> m_mirroredFolder;
    std::shared_ptr<FolderMirror> m_mirror;

    std::shared_ptr<LocalStore> m_store;
    std::shared_ptr<SyncEngine> m_engine;
    std::shared_ptr<PostgresTransport> m_transport;
    std::unique_ptr<SyncStatusSubject::Subscription> m_statusSub;
    TableWatch m_countsWatch;
    TableWatch m_sharedWatch;
    bool m_passRunning = false;
    quint64 m_passGeneration = 0;
    bool m_syncAgain = false;
    bool m_waitingForKeyring = false; // a pass is asked for once the keyring answers
    QTimer m_scheduled;
    QTimer m_imageScanSoon; // a scan for pictures after the mirrored folder changed
    double m_scheduledSeconds = 0;
    double m_retryDelay = firstRetry;
    qint64 m_lastPending = 0;
    std::unique_ptr<SettingsSync> m_settingsSync;
    std::unique_ptr<FavoritesSync> m_favoritesSync;
    QPointer<AgentRelay> m_relay;
    TableWatch m_relayWatch;
    bool m_learnedPeople = false;
    QList<PostgresInvitation> m_invitations;
    QSet<QString> m_toldInvitations;
    bool m_sharedFoldersRead = false;
    QSet<QString> m_leaving; // zones the user leaves or stops sharing, so their end is no news
    void refreshInvitations();
    std::optional<QDateTime> m_localStartTried;
    std::shared_ptr<Mailbox> m_mailbox;
    std::optional<QString> m_recoveryKeyToShow;
    bool m_askedForRecoveryKey = false;
};
