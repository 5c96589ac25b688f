#include "sync/SyncLog.h"

#include <cstdio>

void syncLog(const QString &message)
{
    // One write per line, so lines of several threads never mix.
    const QByteArray line = QByteArrayLiteral("[VellSync] ") + message.toUtf8() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
}
