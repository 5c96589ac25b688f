/*
 * Sorts addresses by how near they lead and decides which of them a request may reach. judge()
 * works from the address bytes alone, and reachOf() first compares with this computer's own
 * interfaces. ruleFor() turns the reach of whoever asks into a rule, and allows() holds a target's
 * reach against it. pageMayAsk() applies that to a URL before any lookup, so a dotted host name
 * passes it and must be judged again once lookup() has its addresses. The policy in place is
 * shared by all threads behind policyLock().
 */
#include "platform/NetPolicy.h"

#include <QElapsedTimer>
#include <QHostInfo>
#include <QMutex>
#include <QNetworkInterface>
#include <QPointer>

namespace {

// An address gained by an interface may go unnoticed for this long and is judged by its range
// until then.
constexpr qint64 ownAddressesLifetimeMs = 5000;

QMutex &policyLock()
{
    static QMutex lock;
    return lock;
}

// A static inside a function is made on first use, so static objects elsewhere may ask for the
// policy at any time. Touch it only while holding policyLock().
std::shared_ptr<const NetPolicy> &policyInPlace()
{
    static std::shared_ptr<const NetPolicy> policy;
    return policy;
}

bool inV4(quint32 address, quint32 network, int bits)
{
    const quint32 mask = bits == 0 ? 0 : ~quint32(0) << (32 - bits);
    return (address & mask) == (network & mask);
}

constexpr quint32 v4(quint8 a, quint8 b, quint8 c, quint8 d)
{
    return quint32(a) << 24 | quint32(b) << 16 | quint32(c) << 8 | quint32(d);
}

NetReach judgeV4(quint32 a)
{
    if (inV4(a, v4(127, 0, 0, 0), 8) || inV4(a, v4(0, 0, 0, 0), 8))
        return NetReach::thisComputer; // 0.0.0.0 reaches this computer on Linux
    static const struct
    {
        quint32 network;
        int bits;
    } nearby[] = {
        {v4(10, 0, 0, 0), 8},     {v4(172, 16, 0, 0), 12}, {v4(192, 168, 0, 0), 16}, // RFC 1918
        {v4(100, 64, 0, 0), 10}, // carrier-grade NAT
        {v4(169, 254, 0, 0), 16}, // link-local
        {v4(192, 0, 0, 0), 24}, // protocol assignments
        {v4(198, 18, 0, 0), 15}, // benchmarking
        {v4(224, 0, 0, 0), 4}, // multicast
        {v4(240, 0, 0, 0), 4}, // reserved, broadcast
    };
    for (const auto &range : nearby) {
        if (inV4(a, range.network, range.bits))
            return NetReach::privateNet;
    }
    return NetReach::publicNet;
}

} // namespace

NetReach NetPolicy::judge(const QHostAddress &address)
{
    if (address.protocol() == QAbstractSocket::IPv4Protocol)
        return judgeV4(address.toIPv4Address());
    if (address.protocol() != QAbstractSocket::IPv6Protocol)
        return NetReach::thisComputer; // nothing that can be judged is let through
    const Q_IPV6ADDR b = address.toIPv6Address();
    const auto embedded = [&b](int at) {
        return quint32(b[at]) << 24 | quint32(b[at + 1]) << 16 | quint32(b[at + 2]) << 8 | quint32(b[at + 3]);
    };
    const auto zeros = [&b](int from, int to) {
        for (int i = from; i < to; ++i) {
            if (b[i] != 0)
                return false;
        }
        return true;
    };
    if (zeros(0, 15) && (b[15] == 0 || b[15] == 1))
        return NetReach::thisComputer; // :: and ::1
    if (zeros(0, 10) && b[10] == 0xff && b[11] == 0xff)
        return judgeV4(embedded(12)); // ::ffff:a.b.c.d
    if (zeros(0, 12))
        return judgeV4(embedded(12)); // ::a.b.c.d
    if (b[0] == 0x00 && b[1] == 0x64 && b[2] == 0xff && b[3] == 0x9b && zeros(4, 12))
        return judgeV4(embedded(12)); // 64:ff9b::a.b.c.d
    if (b[0] == 0x20 && b[1] == 0x02)
        return judgeV4(embedded(2)); // 2002:aabb:ccdd::
    // The mask drops the lowest bit, so both fc and fd match.
    if ((b[0] & 0xfe) == 0xfc)
        return NetReach::privateNet; // fc00::/7 unique local
    // Only the top two bits of the second byte count, so fe80 to febf match.
    if (b[0] == 0xfe && (b[1] & 0xc0) == 0x80)
        return NetReach::privateNet; // fe80::/10 link-local
    if (b[0] == 0xfe && (b[1] & 0xc0) == 0xc0)
        return NetReach::privateNet; // fec0::/10 site-local
    if (b[0] == 0xff)
        return NetReach::privateNet; // multicast
    return NetReach::publicNet;
}

bool NetPolicy::isThisComputer(const QHostAddress &address)
{
    return judge(address) == NetReach::thisComputer;
}

NetReach NetPolicy::reachOf(const QHostAddress &address, quint16) const
{
    // An address of this computer's own network interfaces reaches this computer, whatever range
    // it is in: a service listening on all of them answers there too.
    static QMutex lock;
    // The list, its age and the lock are shared by all policies, not kept per object.
    static QList<QHostAddress> own;
    static QElapsedTimer taken;
    {
        QMutexLocker locker(&lock);
        if (!taken.isValid() || taken.hasExpired(ownAddressesLifetimeMs)) {
            own = QNetworkInterface::allAddresses();
            taken.start();
        }
        for (const QHostAddress &a : std::as_const(own)) {
            if (a.isEqual(address, QHostAddress::TolerantConversion))
                return NetReach::thisComputer;
        }
    }
    return judge(address);
}

void NetPolicy::lookup(const QString &name, QObject *context, std::function<void(QList<QHostAddress>)> done) const
{
    // A failed lookup and a name without addresses look the same to `done`: an empty list.
    QPointer<QObject> alive(context);
    QHostInfo::lookupHost(name, context, [alive, done = std::move(done)](const QHostInfo &info) {
        if (alive)
            done(info.error() == QHostInfo::NoError ? info.addresses() : QList<QHostAddress>());
    });
}

std::shared_ptr<const NetPolicy> NetPolicy::current()
{
    QMutexLocker locker(&policyLock());
    std::shared_ptr<const NetPolicy> &policy = policyInPlace();
    // Made on first use, and again after setCurrent() was given none. Callers share ownership, so
    // a policy they hold stays valid when another is put in place.
    if (!policy)
        policy = std::make_shared<const NetPolicy>();
    return policy;
}

void NetPolicy::setCurrent(std::shared_ptr<const NetPolicy> policy)
{
    QMutexLocker locker(&policyLock());
    policyInPlace() = std::move(policy);
}

NetRule NetPolicy::ruleFor(NetReach origin)
{
    switch (origin) {
    case NetReach::publicNet: return NetRule::publicOnly;
    case NetReach::privateNet: return NetRule::upToPrivate;
    case NetReach::thisComputer: return NetRule::anywhere;
    }
    // A value outside the enum gets the strictest rule for pages, as allows() refuses an unknown
    // rule.
    return NetRule::publicOnly;
}

bool NetPolicy::allows(NetRule rule, NetReach reach, const QHostAddress &address)
{
    switch (rule) {
    case NetRule::publicOnly: return reach == NetReach::publicNet;
    case NetRule::upToPrivate: return reach != NetReach::thisComputer;
    case NetRule::anywhere: return true;
    // Goes by the address itself and ignores `reach`, so a policy put in place by a test can't
    // widen or narrow this rule.
    case NetRule::thisComputerOnly: return isThisComputer(address);
    }
    return false;
}

std::optional<NetReach> NetPolicy::reachOfLiteral(const QString &host, quint16 port)
{
    // A URL writes an IPv6 host in brackets, which QHostAddress doesn't parse: "[::1]" must become
    // "::1" first.
    QString h = host;
    if (h.startsWith(u'[') && h.endsWith(u']'))
        h = h.mid(1, h.size() - 2);
    const QHostAddress address(h);
    if (!address.isNull())
        return current()->reachOf(address, port);
    const QString lower = h.toLower();
    // Names that always stand for this computer, whatever a resolver says.
    if (lower == QLatin1String("localhost") || lower.endsWith(QLatin1String(".localhost")))
        return NetReach::thisComputer;
    return std::nullopt;
}

bool NetPolicy::pageMayAsk(NetRule rule, const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    // These carry or name content the page already has, so no host is reached.
    if (scheme == QLatin1String("data") || scheme == QLatin1String("blob"))
        return true;
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return false;
    const QString host = url.host();
    if (host.isEmpty())
        return false;
    const quint16 port = quint16(url.port(scheme == QLatin1String("https") ? 443 : 80));
    if (const std::optional<NetReach> reach = reachOfLiteral(host, port)) {
        QString h = host;
        if (h.startsWith(u'[') && h.endsWith(u']'))
            h = h.mid(1, h.size() - 2);
        const QHostAddress address(h);
        return allows(rule, *reach, address.isNull() ? QHostAddress(QHostAddress::LocalHost) : address);
    }
    // A name without a dot is looked up by the web engine itself, past the gate: only a page
    // that may reach this computer may name one.
    if (!host.contains(u'.'))
        return rule == NetRule::anywhere;
    return true;
}
