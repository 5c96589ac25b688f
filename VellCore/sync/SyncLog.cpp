#include "sync/SyncLog.h"

#include <cstdio>
#include <systemd/sd-journal.h>

void syncLog(const QString &message)
{
    const QByteArray text = message.toUtf8();
    // One write per line, so lines of several threads never mix.
    const QByteArray line = QByteArrayLiteral("[VellSync] ") + text + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
    // The message alone, under the application's subsystem and the category "sync", at the
    // journal's default level; the message is an argument, never the format. Where no journal
    // runs the line is dropped there (standard output has it).
    sd_journal_send("MESSAGE=%s", text.constData(), "PRIORITY=%d", 5, "SYSLOG_IDENTIFIER=%s", "fm.dral.orlamere",
                    "CATEGORY=%s", "sync", nullptr);
}
