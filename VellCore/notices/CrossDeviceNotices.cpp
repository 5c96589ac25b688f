/*
 * Wires up, once per process, the notices that reach across devices: changes to shared notes,
 * questions from agents, and the agents' activity in both directions. Clicks come in through the
 * scheduler's responders and go to the notifier or the relay, while the activity snapshot goes out
 * through the publisher's sink and comes back through a model that follows the sync database.
 */
#include "notices/CrossDeviceNotices.h"

#include "agents/api/AgentBridge.h"
#include "agents/api/AgentRelay.h"
#include "agents/base/AgentContext.h"
#include "agents/log/AgentActivity.h"
#include "notices/ActivityNotifier.h"
#include "notices/AgentActivityModel.h"
#include "platform/Defaults.h"
#include "platform/NotificationCenter.h"
#include "reminders/ReminderScheduler.h"
#include "sync/SyncController.h"
#include "sync/SyncedAgentSettings.h"

namespace CrossDeviceNotices {

void start(ReminderScheduler &scheduler)
{
    // A second run would make another relay and another model, and replace the responders.
    static bool started = false;
    if (started)
        return;
    started = true;
    SyncController &sync = SyncController::shared();

    ActivityNotifier &notifier = ActivityNotifier::shared();
    notifier.start();
    scheduler.setResponder(ReminderScheduler::Route::activityNote,
                           [&notifier](const NotificationResponse &r) { notifier.respond(r.request.userInfo); });

    // The same relay is set as current, given to sync and captured by the responder, so it has to
    // live as long as they use it.
    auto *relay = new AgentRelay(
        SyncedAgentSettings::relaySettings(sync), Defaults::standard(), NotificationCenter::shared(),
        [] { return &AgentContext::current().store; }, &sync);
    AgentRelay::setCurrent(relay);
    sync.setAgentRelay(relay);
    scheduler.setResponder(ReminderScheduler::Route::agentQuestion,
                           [relay](const NotificationResponse &r) { relay->respond(r); });

    AgentActivityPublisher &publisher = AgentActivityPublisher::shared();
    // The sink and the serving check are in place before start(), so the publisher has both from
    // its first moment.
    publisher.setSink([&sync](const QString &json) { return SyncedAgentSettings::publishActivity(sync, json); });
    publisher.setServing(&AgentBridge::isServing);
    publisher.start();

    // What the agents of the other devices are doing, read back once sync runs (its database is
    // not made for a user who never turns sync on).
    auto *activity = new AgentActivityModel([&sync] { return sync.store(); }, &sync);
    // Can run at every change of sync: start() does nothing while the model follows the same
    // database, and with no database yet the next change tries again.
    const auto follow = [&sync, activity] {
        if (sync.isEnabled())
            activity->start();
    };
    QObject::connect(&sync, &SyncController::changed, activity, follow);
    // Covers sync that is already on, for which no further change may come.
    follow();
}

} // namespace CrossDeviceNotices
