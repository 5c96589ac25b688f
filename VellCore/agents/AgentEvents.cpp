#include "AgentEvents.h"

QHash<QUuid, QString> &AgentEvents::lastWriter()
{
    static QHash<QUuid, QString> writers;
    return writers;
}
