#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>

class QObject;

// Where an address leads, from the farthest to the nearest: the public internet, a private network
// (the machines around this one), or this computer itself.
enum class NetReach { publicNet = 0, privateNet = 1, thisComputer = 2 };

// What a request may reach, by who asked for it. A page may never make the application reach
// anything nearer than the page itself: a page on the web reaches the web only, one on a private
// network that network too, one on this computer anything. The user's own server on this computer
// (the language model) is reached on this computer only, whatever the policy says of addresses.
enum class NetRule { publicOnly, upToPrivate, anywhere, thisComputerOnly };

// Judges the addresses web requests lead to. Every request is judged by the address its host name
// resolves to, not by the name, and is then made to that address (see WebGate). The production
// policy judges real addresses; a test puts one of its own in place, so that servers on loopback
// addresses can stand for the web and for a private service.
class NetPolicy
{
public:
    virtual ~NetPolicy() = default;

    // What the address is: this computer for an address of its own network interfaces, else the
    // production judgement of the address alone, by default.
    virtual NetReach reachOf(const QHostAddress &address, quint16 port) const;
    // The addresses a host name stands for, from the system's resolver by default. `done` runs
    // later on the thread of `context` (which must have an event loop), with an empty list when
    // the name is unknown; not at all when `context` is gone.
    virtual void lookup(const QString &name, QObject *context, std::function<void(QList<QHostAddress>)> done) const;

    // The production judgement: loopback and unspecified addresses are this computer; private
    // ranges (RFC 1918, carrier-grade NAT, link-local, unique local), multicast, broadcast and
    // reserved ranges are a private network; the rest is the public internet. An IPv4 address
    // written in IPv6 (mapped, compatible, NAT64, 6to4) is judged as that IPv4 address.
    static NetReach judge(const QHostAddress &address);
    // Whether the address is this computer's own, whatever policy is in place.
    static bool isThisComputer(const QHostAddress &address);

    // The policy in place; any thread.
    static std::shared_ptr<const NetPolicy> current();
    // Puts a policy in place (tests); none restores the production one.
    static void setCurrent(std::shared_ptr<const NetPolicy> policy);

    static NetRule ruleFor(NetReach origin);
    static bool allows(NetRule rule, NetReach reach, const QHostAddress &address);
    // The reach of an address written in a URL's host (an IP address, or "localhost" and its
    // sub-names); none for a host name, which only its lookup can judge.
    static std::optional<NetReach> reachOfLiteral(const QString &host, quint16 port);
    // Whether a web page under `rule` may ask for `url` at all, judged without a lookup: its
    // scheme is http, https, data or blob, and a host written as an address is one the rule
    // allows. A host name passes here; the gate judges what it resolves to.
    static bool pageMayAsk(NetRule rule, const QUrl &url);
};
