#pragma once

#include <QString>
#include <QUrl>
#include <QVariant>
#include <functional>

// An off-screen page the clipper loads one address into. The web engine behind it lives in the
// application's web module; the core sees only this. Main thread.
class ClipPage
{
public:
    struct Events
    {
        // The document has been parsed (its ready point).
        std::function<void()> ready;
        // The load ended; an empty message means it succeeded, `cancelled` that another
        // navigation took its place.
        std::function<void(const QString &error, bool cancelled)> finished;
        // The page grew past its bound (the renderer's memory): the clip gives it up.
        std::function<void()> outgrown;

        // How the page reaches the web: through the gate (an HTTP proxy on this computer, with
        // credentials of its own), asking only for what `mayAsk` allows (its scheme, and an address
        // written out, judged without a lookup; the gate judges names).
        QString proxyHost;
        quint16 proxyPort = 0;
        QString proxyUser;
        QString proxyPassword;
        std::function<bool(const QUrl &url)> mayAsk;
        // How many times the page itself may be redirected.
        int maxRedirects = 0;
        // The most memory the page's renderer may take.
        qint64 rendererBytes = 0;
    };
    virtual ~ClipPage() = default;
    // Loads the address; a main request that hasn't answered within the time-out fails the load.
    virtual void load(const QUrl &url, int timeoutSeconds) = 0;
    virtual void stop() = 0;
    virtual QUrl url() const = 0;
    // Runs `script` in the clipper's own isolated world, never in the page's; `done` gets the
    // result or the error's text, never after the page is gone.
    virtual void run(const QString &script, std::function<void(const QVariant &result, const QString &error)> done) = 0;
};
