#pragma once

#include <QString>

// One line of the sync log: "[VellSync] " and the message on standard output, and the message
// alone in the system journal (identifier "fm.dral.orlamere", field CATEGORY=sync). Callable from
// any thread; the message is written as it is, never read as a format.
void syncLog(const QString &message);
