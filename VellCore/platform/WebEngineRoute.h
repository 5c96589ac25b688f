#pragma once

#include <QByteArray>
#include <QtGlobal>

// How the application's web engine reaches the web: through the gate and nowhere else. The web
// engine lives in modules of its own and reads its flags once, when its first profile is made, so
// they are in place before any module loads; the clipper's module checks them before it loads a
// page from the web.
namespace WebEngineRoute {

// The name the web engine knows the gate by, the one name it resolves (to the loopback, where the
// gate listens).
inline constexpr char gateName[] = "gate.tobu.invalid";

// The web engine's flags for the gate on `port`. Every request goes to the gate, those for this
// computer's own addresses too (the web engine would otherwise reach the loopback and link-local
// addresses without a proxy, and shows its request filter a redirect only once it has followed
// it); and no address but the gate's resolves, so nothing can be reached without it.
inline QByteArray flagsFor(quint16 port)
{
    return QByteArrayLiteral(" --proxy-server=http://") + gateName + ':' + QByteArray::number(port)
        + QByteArrayLiteral(" --proxy-bypass-list=<-loopback> \"--host-resolver-rules=MAP ") + gateName
        + QByteArrayLiteral(" 127.0.0.1, MAP * ~NOTFOUND\"");
}

// Whether the web engine of this process was started to go through the gate on `port`.
inline bool isThroughTheGate(quint16 port)
{
    return port != 0 && qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").endsWith(flagsFor(port));
}

// Puts the flags in place; called before a module of the web engine loads. Main thread.
void beforeTheWebEngine();

} // namespace WebEngineRoute
