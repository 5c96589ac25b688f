#pragma once

#include <QObject>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

// What the settings window and the launch read of the sync service and ask of it. A build without
// a sync service answers with that state: sync stays off, the notice says why, and the synced
// folder can still be chosen for later.
class SyncService : public QObject
{
    Q_OBJECT
public:
    enum class Phase { idle, fetching, sending, failed };

    static SyncService &shared();
    // The service the shared instance delegates to from now on (the sync subsystem installs its own).
    static void install(std::unique_ptr<SyncService> service);

    // Whether this build can sync at all; without it the first-run question is never asked.
    virtual bool canSync() const = 0;
    virtual bool isEnabled() const = 0;
    virtual void setEnabled(bool on) = 0;
    virtual Phase phase() const = 0;
    virtual int pendingCount() const = 0;
    virtual QString statusLine() const = 0;
    virtual std::optional<QString> errorDetail() const = 0;
    virtual std::optional<QString> notice() const = 0;
    virtual std::optional<QString> mirroredFolder() const = 0;
    virtual void setMirroredFolder(const QString &folder) = 0;
    virtual void syncNow(const QString &reason) = 0;
    virtual void start() = 0;
    virtual void appDidBecomeActive() = 0;
    // Asks the account state; calls back with true when an account is available.
    virtual void checkAccount(std::function<void(bool available)> done) = 0;
    // The rows that choose the sync server and the account, for the Sync tab; none without a
    // sync service.
    virtual QWidget *serverForm(QWidget *parent)
    {
        Q_UNUSED(parent);
        return nullptr;
    }

    static inline const QString enabledKey = QStringLiteral("syncWithICloud");
    static inline const QString folderKey = QStringLiteral("syncFolderPath");

signals:
    void changed();
};

// The state of a build with no sync service.
class NoSyncService : public SyncService
{
    Q_OBJECT
public:
    NoSyncService();

    bool canSync() const override { return false; }
    bool isEnabled() const override { return false; }
    void setEnabled(bool) override { }
    Phase phase() const override { return Phase::idle; }
    int pendingCount() const override { return 0; }
    QString statusLine() const override { return QStringLiteral("Sync is off"); }
    std::optional<QString> errorDetail() const override { return std::nullopt; }
    std::optional<QString> notice() const override;
    std::optional<QString> mirroredFolder() const override;
    void setMirroredFolder(const QString &folder) override;
    void syncNow(const QString &) override { }
    void start() override { }
    void appDidBecomeActive() override { }
    void checkAccount(std::function<void(bool)> done) override { done(false); }
};
