#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <memory>

#include "sync/StoredSetting.h"

class LocalStore;

// Agent views on every computer of the synced library: each view file's text travels in the synced
// setting "view:" + its id (an empty text for a deleted view), and requests from other computers
// to run a view's agent action arrive as "viewask:" rows, handled once and cleared. Main thread
// only; one synchronisation runs at a time.
namespace ViewsSync {

void start(std::shared_ptr<LocalStore> store);
void stop();
bool isRunning();
void pushLocal();
void applyRemote(const QList<StoredSetting> &rows);

} // namespace ViewsSync
