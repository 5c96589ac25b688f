#include "sync/SyncController.h"

#include "sync/SyncLog.h"

QString SyncController::recoveryKeyNotice()
{
    return QStringLiteral("This computer needs your recovery key to sync: your notes on the sync server are sealed "
                          "with a key that only your other computers hold. Enter it in Settings \u203a Sync.");
}

bool SyncController::needsRecoveryKey() const
{
    return m_transport && m_transport->needsRecoveryKey();
}

void SyncController::checkSealingKeys()
{
    if (!m_transport)
        return;
    if (auto text = m_transport->takeMadeRecoveryText()) {
        m_recoveryKeyToShow = text;
        emit recoveryKeyToShow();
    }
    if (m_transport->needsRecoveryKey()) {
        setNotice(recoveryKeyNotice());
        // Asked for once; afterwards the notice and the settings say what is missing.
        if (!m_askedForRecoveryKey) {
            m_askedForRecoveryKey = true;
            emit recoveryKeyWanted();
        }
    }
}

std::optional<QString> SyncController::takeRecoveryKeyToShow()
{
    return std::exchange(m_recoveryKeyToShow, std::nullopt);
}

void SyncController::recoveryKey(std::function<void(std::optional<QString> text, std::optional<QString> error)> done)
{
    onServer(
        [done](PostgresTransport &t) -> std::function<void()> {
            auto text = t.recoveryText();
            if (!text)
                return [done, error = text.error().description()] {
                    done(std::nullopt, error);
                };
            return [done, key = text.value()] {
                done(key, std::nullopt);
            };
        },
        [done] { done(std::nullopt, QStringLiteral("Turn on sync to see the recovery key.")); });
}

void SyncController::useRecoveryKey(const QString &text, Done done)
{
    onServer(
        [this, text, done](PostgresTransport &t) -> std::function<void()> {
            const std::optional<QString> refused = t.useRecoveryKey(text);
            return [this, refused, done] {
                if (!refused) {
                    setNotice(std::nullopt);
                    syncNow(QStringLiteral("recovery key entered"));
                }
                done(refused);
            };
        },
        [done] { done(QStringLiteral("Turn on sync before entering the recovery key.")); });
}

void SyncController::fingerprints(
    const SharedFolder &folder,
    std::function<void(QList<std::pair<QString, QString>> people, std::optional<QString> error)> done)
{
    onServer(
        [zone = folder.zone, done](PostgresTransport &t) -> std::function<void()> {
            auto people = t.fingerprints(zone);
            if (!people)
                return [done, error = sharingErrorText(people.error())] {
                    done({}, error);
                };
            return [done, list = people.value()] {
                done(list, std::nullopt);
            };
        },
        [done] { done({}, syncOffSharingMessage()); });
}
