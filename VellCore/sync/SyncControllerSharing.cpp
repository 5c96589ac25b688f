#include <QDir>
#include <QFileInfo>
#include <QUuid>

#include "sync/Database.h"
#include "sync/LocalStore.h"
#include "sync/SyncController.h"
#include "sync/SyncLog.h"

namespace {
QString sharingResolved(const QString &path)
{
    const QString clean = QDir::cleanPath(path);
    const QString canonical = QFileInfo(clean).canonicalFilePath();
    return canonical.isEmpty() ? clean : canonical;
}
} // namespace

QString SyncController::syncOffSharingMessage()
{
    return QStringLiteral("Turn on \u201cSync with the sync server\u201d in Settings to share folders.");
}

QString SyncController::sharingErrorText(const SyncError &error)
{
    switch (error.kind()) {
    case SyncError::Kind::networkUnavailable: return QStringLiteral("The sync server can\u2019t be reached.");
    case SyncError::Kind::notAuthenticated: return QStringLiteral("The sync server didn\u2019t accept this account.");
    case SyncError::Kind::permissionFailure:
        return QStringLiteral("The sync server doesn\u2019t allow this for this account.");
    case SyncError::Kind::zoneNotFound:
    case SyncError::Kind::unknownItem: return QStringLiteral("The folder isn\u2019t on the sync server any more.");
    case SyncError::Kind::quotaExceeded: return QStringLiteral("The sync server is full.");
    case SyncError::Kind::other: return error.message();
    case SyncError::Kind::serverRecordChanged: break;
    }
    return error.description();
}

std::optional<QString> SyncController::syncedPath(const QString &folderPath) const
{
    if (folderPath.isEmpty() || !m_mirroredFolder)
        return std::nullopt;
    const QString root = sharingResolved(*m_mirroredFolder);
    const QString target = sharingResolved(folderPath);
    if (!target.startsWith(root + u'/'))
        return std::nullopt;
    return target.mid(root.size() + 1);
}

std::optional<SharedFolder> SyncController::sharedFolder(const std::optional<QString> &path) const
{
    if (!path)
        return std::nullopt;
    for (const SharedFolder &f : m_sharedFolders)
        if (f.mount == *path)
            return f;
    return std::nullopt;
}

int SyncController::lockedNoteCount(const QString &path)
{
    const std::shared_ptr<LocalStore> db = store();
    if (!db)
        return 0;
    QString pattern = path;
    pattern.replace(u'\\', QStringLiteral("\\\\"))
        .replace(u'%', QStringLiteral("\\%"))
        .replace(u'_', QStringLiteral("\\_"));
    pattern += QStringLiteral("/%");
    const auto count = db->writer()->read([&pattern](Database &conn) {
        return conn.integer("SELECT COUNT(*) FROM note WHERE isLocked AND relPath LIKE ? ESCAPE '\\'", {pattern});
    });
    return count && count.value() ? int(*count.value()) : 0;
}

void SyncController::onServer(std::function<std::function<void()>(PostgresTransport &)> call,
                              const std::function<void()> &offline)
{
    const std::shared_ptr<PostgresTransport> transport = m_transport;
    if (!transport || !store()) {
        offline();
        return;
    }
    background([transport, call = std::move(call)] { return call(*transport); });
}

void SyncController::prepareShare(const QString &path, ShareDone done)
{
    if (!m_enabled || !m_transport || !store()) {
        done(std::nullopt, syncOffSharingMessage());
        return;
    }
    std::optional<SharedFolder> row;
    for (const SharedFolder &f : std::as_const(m_sharedFolders))
        if (f.mount == path && f.isOwner) {
            row = f;
            break;
        }
    if (!row) {
        SharedFolder made(QStringLiteral("Share-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()
                              + QStringLiteral("|__defaultOwner__"),
                          path, path.section(u'/', -1), true);
        made.modifiedAt = QDateTime::currentDateTimeUtc();
        if (auto saved = m_store->saveSharedFolder(made); !saved) {
            done(std::nullopt, saved.error());
            return;
        }
        row = made;
    }
    const std::shared_ptr<LocalStore> db = m_store;
    onServer(
        [this, row = *row, db, done](PostgresTransport &t) -> std::function<void()> {
            auto shared = t.share(row.zone, row.title);
            if (shared)
                return [this, row, done, share = shared.value()] {
                    syncLog(QStringLiteral("shared ") + row.mount);
                    syncNow(QStringLiteral("folder shared"));
                    done(share, std::nullopt);
                };
            // A share the server has already keeps its row; otherwise the attempt leaves nothing.
            const auto existing = t.existingShare(row.zone);
            if (!existing || !existing.value())
                (void)db->removeSharedFolder(row.zone);
            return [done, error = shared.error()] {
                done(std::nullopt, sharingErrorText(error));
            };
        },
        [done] { done(std::nullopt, syncOffSharingMessage()); });
}

void SyncController::currentShare(const SharedFolder &folder, ShareDone done)
{
    onServer(
        [zone = folder.zone, done](PostgresTransport &t) -> std::function<void()> {
            auto share = t.existingShare(zone);
            if (!share)
                return [done, error = share.error()] {
                    done(std::nullopt, sharingErrorText(error));
                };
            return [done, found = share.value()] {
                done(found, std::nullopt);
            };
        },
        [done] { done(std::nullopt, syncOffSharingMessage()); });
}

void SyncController::invite(const SharedFolder &folder, const QString &account, bool canWrite, ShareDone done)
{
    onServer(
        [this, zone = folder.zone, account, canWrite, done](PostgresTransport &t) -> std::function<void()> {
            auto share = t.invite(zone, account.trimmed(), canWrite);
            if (!share)
                return [done, error = share.error()] {
                    done(std::nullopt, sharingErrorText(error));
                };
            return [this, done, share = share.value()] {
                syncNow(QStringLiteral("folder shared"));
                done(share, std::nullopt);
            };
        },
        [done] { done(std::nullopt, syncOffSharingMessage()); });
}

void SyncController::removeMember(const SharedFolder &folder, const QString &account, ShareDone done)
{
    onServer(
        [zone = folder.zone, account, done](PostgresTransport &t) -> std::function<void()> {
            auto share = t.removeMember(zone, account);
            if (!share)
                return [done, error = share.error()] {
                    done(std::nullopt, sharingErrorText(error));
                };
            return [done, share = share.value()] {
                done(share, std::nullopt);
            };
        },
        [done] { done(std::nullopt, syncOffSharingMessage()); });
}

void SyncController::endSharing(const SharedFolder &folder, Done done)
{
    m_leaving.insert(folder.zone);
    const std::optional<QString> root
        = m_mirroredFolder ? std::optional(QDir::cleanPath(*m_mirroredFolder)) : std::nullopt;
    const std::shared_ptr<LocalStore> db = m_store;
    onServer(
        [this, folder, db, root, done](PostgresTransport &t) -> std::function<void()> {
            if (const auto failed = t.endShare(folder.zone)) {
                // A share or zone already gone from the server counts as ended.
                if (failed->kind() != SyncError::Kind::unknownItem && failed->kind() != SyncError::Kind::zoneNotFound)
                    return [done, error = *failed] {
                        done(sharingErrorText(error));
                    };
            }
            const Result<void> local
                = folder.isOwner ? db->removeSharedFolder(folder.zone) : db->forgetSharedFolder(folder.zone, root);
            if (!local)
                return [done, error = local.error()] {
                    done(error);
                };
            return [this, folder, done] {
                syncLog((folder.isOwner ? QStringLiteral("stopped sharing ") : QStringLiteral("left ")) + folder.mount);
                syncNow(QStringLiteral("sharing ended"));
                done(std::nullopt);
            };
        },
        [done] { done(syncOffSharingMessage()); });
}

void SyncController::invitations(std::function<void(QList<PostgresInvitation>, std::optional<QString>)> done)
{
    onServer(
        [done](PostgresTransport &t) -> std::function<void()> {
            auto offered = t.invitations();
            if (!offered)
                return [done, error = offered.error()] {
                    done({}, sharingErrorText(error));
                };
            return [done, list = offered.value()] {
                done(list, std::nullopt);
            };
        },
        [done] { done({}, syncOffSharingMessage()); });
}

void SyncController::acceptShare(const PostgresInvitation &invitation, Done done)
{
    if (!m_enabled || !m_transport || !store()) {
        const QString off = QStringLiteral("Turn on \u201cSync with the sync server\u201d in Settings to open folders "
                                           "shared with you, then accept the invitation again.");
        setNotice(off);
        if (done)
            done(off);
        return;
    }
    const std::shared_ptr<LocalStore> db = m_store;
    onServer(
        [this, invitation, db, done](PostgresTransport &t) -> std::function<void()> {
            auto joined = t.accept(invitation);
            QString failure;
            if (joined) {
                auto added = db->addSharedFolder(joined->first, joined->second);
                if (added)
                    return [this, title = joined->second, done] {
                        syncLog(QStringLiteral("joined \u201c") + title + QStringLiteral("\u201d"));
                        syncNow(QStringLiteral("share accepted"));
                        if (done)
                            done(std::nullopt);
                    };
                failure = added.error();
            } else {
                failure = sharingErrorText(joined.error());
            }
            return [this, failure, done] {
                syncLog(QStringLiteral("accepting the share failed: ") + failure);
                setNotice(QStringLiteral("Couldn\u2019t open the shared folder: ") + failure);
                if (done)
                    done(failure);
            };
        },
        [] {});
}
