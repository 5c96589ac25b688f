/*
 * Creates the shared bus on first use and returns it thereafter.
 */
#include "window/CommandBus.h"

CommandBus &CommandBus::shared()
{
    static CommandBus bus;
    return bus;
}
