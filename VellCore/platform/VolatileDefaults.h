#pragma once

#include "platform/Defaults.h"

// Settings that live in memory only: a store made to stand alone (tests, isolated libraries)
// hands one of these wherever a Defaults is expected, so nothing reaches the user's settings.
class VolatileDefaults : public Defaults
{
    Q_OBJECT
public:
    explicit VolatileDefaults(QObject *parent = nullptr);
};
