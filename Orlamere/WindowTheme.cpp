/*
 * Hands out a theme built from the header's member defaults.
 */
#include "WindowTheme.h"

WindowTheme WindowTheme::current()
{
    return WindowTheme();
}
