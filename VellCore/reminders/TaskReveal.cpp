#include "TaskReveal.h"

TaskReveal &TaskReveal::shared()
{
    static auto *reveal = new TaskReveal;
    return *reveal;
}
