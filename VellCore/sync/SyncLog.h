#pragma once

#include <QString>

// One line of the sync log: "[VellSync] " and the message on standard output. Callable from any
// thread; the message is written as it is, never read as a format.
void syncLog(const QString &message);
