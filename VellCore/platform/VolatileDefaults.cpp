#include "VolatileDefaults.h"

VolatileDefaults::VolatileDefaults(QObject *parent) : Defaults(InMemory{}, parent) { }
