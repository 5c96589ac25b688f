/*
 * Passes a change in a shared zone to the one recorder the process holds, and succeeds without
 * effect while none is set.
 */
#include "sync/SyncActivity.h"

namespace {

SyncActivity::Recorder &activityRecorder()
{
    static SyncActivity::Recorder recorder;
    return recorder;
}

} // namespace

void SyncActivity::setRecorder(Recorder recorder)
{
    activityRecorder() = std::move(recorder);
}

Result<void> SyncActivity::record(const Change &change, Database &db)
{
    if (change.zone.isEmpty() || (!change.by && !change.mine))
        return {};
    const Recorder &recorder = activityRecorder();
    return recorder ? recorder(change, db) : Result<void>();
}
