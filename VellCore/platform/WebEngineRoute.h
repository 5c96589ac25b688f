#pragma once

#include <QtGlobal>

// How the application's web engine reaches the web: through the gate and nowhere else. The web
// engine lives in modules of its own and reads its flags once, when its first profile is made, so
// they are put in place before any module loads. Main thread.
namespace WebEngineRoute {

// Puts the flags in place; called before a module of the web engine loads.
void beforeTheWebEngine();

// Whether the web engine was started to go through the gate on `port`.
bool isThroughTheGate(quint16 port);

} // namespace WebEngineRoute
