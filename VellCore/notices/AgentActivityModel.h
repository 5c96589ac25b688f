#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <optional>

#include "agents/log/AgentActivity.h"
#include "sync/TableWatch.h"

class LocalStore;

// The receiving side of the agents' activity snapshot: follows the synced setting
// "agent.activity" in the sync database and keeps what it reads as AgentActivity::remote, where
// the agents' to-do listing finds another device's sessions and changes. Main thread.
class AgentActivityModel : public QObject
{
    Q_OBJECT
public:
    // The sync database, or none while it can't be had.
    using StoreSource = std::function<std::shared_ptr<LocalStore>()>;
    explicit AgentActivityModel(StoreSource store, QObject *parent = nullptr);

    // Follows the setting from now on; nothing when it follows the database already, or there is
    // none. A database made anew meanwhile (one set aside when damaged) is followed in its place.
    void start();
    bool isStarted() const { return bool(m_watch); }
    const std::optional<AgentActivity> &activity() const { return m_activity; }

signals:
    void activityChanged();

private:
    void receive(const std::optional<QString> &value);

    StoreSource m_store;
    TableWatch m_watch;
    std::weak_ptr<LocalStore> m_watched;
    std::optional<AgentActivity> m_activity;
};
