/*
 * Picks the in-memory constructor of Defaults and adds nothing else.
 */
#include "platform/VolatileDefaults.h"

VolatileDefaults::VolatileDefaults(QObject *parent) : Defaults(InMemory{}, parent) { }
