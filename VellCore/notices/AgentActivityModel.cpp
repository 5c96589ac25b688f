#include "notices/AgentActivityModel.h"

#include "agents/boards/AgentViews.h"
#include "coach/Coach.h"
#include "sync/LocalStore.h"
#include "sync/StoredSetting.h"

AgentActivityModel::AgentActivityModel(StoreSource store, QObject *parent) : QObject(parent), m_store(std::move(store))
{ }

void AgentActivityModel::start()
{
    const std::shared_ptr<LocalStore> store = m_store ? m_store() : nullptr;
    if (!store || (m_watch && m_watched.lock() == store))
        return;
    m_watched = store;
    LocalStore *db = store.get();
    // The watch is the model's, so nothing is delivered once it is gone.
    m_watch = ValueWatch<QList<StoredSetting>>::start(
        *store, {QStringLiteral("setting")}, [db] { return db->settingRows({AgentActivityPublisher::settingKey}); },
        [this](const QList<StoredSetting> &rows) {
            receive(rows.isEmpty() ? std::nullopt : std::optional<QString>(rows.first().value));
        });
}

void AgentActivityModel::receive(const std::optional<QString> &value)
{
    // A row that isn't a snapshot counts as none: nothing stale is shown in its place.
    m_activity = value ? AgentActivity::fromJson(value->toUtf8()) : std::nullopt;
    AgentActivity::setRemote(m_activity);
    if (m_activity && (!m_activity->sessions.isEmpty() || !m_activity->changes.isEmpty()))
        Coach::shared().event(QStringLiteral("agentsAvailable"));
    emit activityChanged();
    AgentViews::postDidChange();
}
