#pragma once

#include <QNetworkProxy>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "platform/NetPolicy.h"

class WorkerThread;

// The one way out to the web, for the application's own downloads (WebFetch) and for the clipper's
// web engine alike: an HTTP proxy of our own on a loopback port, on a thread of its own. Every
// connection it is asked for is judged by the addresses its host name resolves to, under the rule
// of whoever asked (the credentials it was given), and is then made to an address that was judged,
// so a name that resolves anew between a check and the connection (DNS rebinding) can't lead
// elsewhere. A refused connection is answered "403 Forbidden" (with the header "Tobu-Refused" to
// a plain request). Only clients of this process know its password.
class WebGate
{
public:
    struct Door
    {
        QString host;
        quint16 port = 0;
        QString user;
        QString password;
    };

    static WebGate &shared();
    ~WebGate();
    WebGate(const WebGate &) = delete;
    WebGate &operator=(const WebGate &) = delete;

    // One fetch's way through: under `rule`, or, for an address the user named (no rule), with its
    // first server anywhere (the user chose it) and what that server's answers lead to (redirects)
    // no nearer than that server. Closed once the fetch ends.
    struct Ticket
    {
        quint64 id = 0;
        QNetworkProxy proxy;
    };
    Ticket openTicket(std::optional<NetRule> rule);
    // Where the last server reached with the ticket is; none before one was reached.
    std::optional<NetReach> lastReach(quint64 ticket) const;
    // Whether the gate refused one of the ticket's connections for the address it led to.
    bool wasRefused(quint64 ticket) const;
    void closeTicket(quint64 ticket);

    // Where the clipper's web engine goes through, under the rule of the clip under way.
    Door clipDoor();

    // The clip under way: what its page may reach, and how many bytes it may receive in all. Once
    // they are spent its connections are cut and `outgrown` runs later on the thread of `context`.
    // Until closeClip() no connection of the clip's door is refused for want of a clip.
    void openClip(NetRule rule, qint64 budget, QObject *context, std::function<void()> outgrown);
    // Cuts what the clip's page still has open; later requests through its door are refused.
    void closeClip();

    // The header of a refusal, and of the gate's other answers (a server it couldn't reach, a
    // request it couldn't read), so that clients tell them from a server's own answer.
    static constexpr char refusedHeader[] = "Tobu-Refused";
    static constexpr char gateHeader[] = "Tobu-Gate";

    struct State; // shared with the gate's thread

private:
    WebGate();
    Door door(const QString &user);

    std::shared_ptr<State> m_state;
    std::unique_ptr<WorkerThread> m_thread; // last: its loop ends before the rest goes
};
