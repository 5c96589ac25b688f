/*
 * Binds the agents' relay and activity snapshot to setting rows of the sync database. The relay's
 * functions ask the controller for its store when they are called, not when they are bound, so a
 * missing database is noticed call by call: a read then gives none and a write does nothing.
 */
#include "sync/SyncedAgentSettings.h"

#include "platform/Clock.h"
#include "sync/LocalStore.h"
#include "sync/StoredSetting.h"
#include "sync/SyncController.h"

namespace SyncedAgentSettings {

AgentRelay::Settings relaySettings(SyncController &controller)
{
    // The four functions below capture this bare pointer, so the controller must outlive the
    // settings.
    SyncController *c = &controller;
    AgentRelay::Settings s;
    s.available = [c] {
        return c->store() != nullptr;
    };
    s.read = [c](const QString &key) -> std::optional<QString> {
        const std::shared_ptr<LocalStore> store = c->store();
        if (!store)
            return std::nullopt;
        auto value = store->setting(key);
        // A failed read and a setting without a value both come back as none.
        return value ? value.value() : std::nullopt;
    };
    s.write = [c](const QString &key, const QString &value, const QDateTime &at) {
        if (const std::shared_ptr<LocalStore> store = c->store())
            (void)store->setSetting(key, value, at);
    };
    s.syncNow = [c](const QString &reason) {
        c->syncNow(reason);
    };
    return s;
}

TableWatch watchRelay(LocalStore &store, std::function<void()> changed)
{
    // The watch reads through this pointer, so the store must outlive it.
    LocalStore *s = &store;
    return ValueWatch<QList<StoredSetting>>::start(
        store, {QStringLiteral("setting")},
        [s] {
            return s->settingRows({AgentRelay::questionsKey, AgentRelay::answersKey});
        },
        [changed = std::move(changed)](const QList<StoredSetting> &) { changed(); });
}

bool publishActivity(SyncController &controller, const QString &json)
{
    const std::shared_ptr<LocalStore> store = controller.store();
    if (!store)
        return false;
    // A failed write isn't tried again: the next change of the snapshot writes it.
    (void)store->setSetting(QStringLiteral("agent.activity"), json, Clock::now());
    controller.syncNow(QStringLiteral("agent activity"));
    return true;
}

} // namespace SyncedAgentSettings
