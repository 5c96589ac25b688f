#include "platform/WebEngineRoute.h"

#include <QNetworkProxyFactory>

#include "platform/WebGate.h"

void WebEngineRoute::beforeTheWebEngine()
{
    static const bool done = [] {
        const quint16 port = WebGate::shared().clipDoor().port;
        if (port == 0)
            return false; // the gate couldn't listen: the web engine then reaches nothing
        const QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
        // Last, so that they stand over any the user gave before them.
        if (!flags.endsWith(flagsFor(port)))
            qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags + flagsFor(port));
        // The web engine takes its flags' proxy only while Qt follows the system's settings (the
        // flags come before those); an application proxy would take their place.
        QNetworkProxyFactory::setUseSystemConfiguration(true);
        return true;
    }();
    Q_UNUSED(done);
}
