#include "platform/WebEngineRoute.h"

#include <QByteArray>
#include <QNetworkProxyFactory>

#include "platform/WebGate.h"

namespace {

// The name the web engine knows the gate by, the one name it resolves (to the loopback, where the
// gate listens).
constexpr char gateName[] = "gate.tobu.invalid";

quint16 s_port = 0;

// Every request goes to the gate, those for this computer's own addresses too (the web engine
// would otherwise reach the loopback and link-local addresses without a proxy, and shows its
// request filter a redirect only once it has followed it); and no address but the gate's
// resolves, so nothing is reached without it, whatever proxy other settings name.
QByteArray flagsFor(quint16 port)
{
    return QByteArrayLiteral(" --proxy-server=http://") + gateName + ':' + QByteArray::number(port)
        + QByteArrayLiteral(" --proxy-bypass-list=<-loopback> \"--host-resolver-rules=MAP ") + gateName
        + QByteArrayLiteral(" 127.0.0.1, MAP * ~NOTFOUND\"");
}

} // namespace

void WebEngineRoute::beforeTheWebEngine()
{
    static const bool done = [] {
        const quint16 port = WebGate::shared().clipDoor().port;
        if (port == 0)
            return false; // the gate couldn't listen: nothing is fetched from the web
        // Last, so that they stand over any the user gave before them.
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", qgetenv("QTWEBENGINE_CHROMIUM_FLAGS") + flagsFor(port));
        // The web engine takes the proxy of its flags only while Qt follows the system's settings
        // (its flags come before those); an application proxy would take their place.
        QNetworkProxyFactory::setUseSystemConfiguration(true);
        s_port = port;
        return true;
    }();
    Q_UNUSED(done);
}

bool WebEngineRoute::isThroughTheGate(quint16 port)
{
    return port != 0 && s_port == port;
}
