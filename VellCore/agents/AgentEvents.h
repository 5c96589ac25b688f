#pragma once

#include <QHash>
#include <QString>
#include <QUuid>

// The agent event feed. For now only who last wrote each note, which the write gate and note
// creation fill and the feed's comparison of notes will read and empty. Main thread.
namespace AgentEvents {

QHash<QUuid, QString> &lastWriter();

} // namespace AgentEvents
