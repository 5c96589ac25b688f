#pragma once

#include <functional>

#include "agents/api/AgentRelay.h"
#include "sync/TableWatch.h"

class LocalStore;
class SyncController;

// The agents' rows among the synced settings: the question relay's two maps and the activity
// snapshot, bound to a sync controller's database. Main thread.
namespace SyncedAgentSettings {

// The relay's reads and writes on the controller's database (opened on first use).
AgentRelay::Settings relaySettings(SyncController &controller);
// Tells `changed` once at the start and after every commit that changed either map's row.
TableWatch watchRelay(LocalStore &store, std::function<void()> changed);
// Writes the snapshot as the setting "agent.activity" and asks for a pass; false without the
// database.
bool publishActivity(SyncController &controller, const QString &json);

} // namespace SyncedAgentSettings
