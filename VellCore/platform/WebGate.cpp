/*
 * Runs a small HTTP proxy on a loopback port, in a thread of its own, and decides for each request
 * whether its server may be reached. The user name a client logs in with picks the rule: a ticket
 * stands for one fetch, the clip's name for the page being clipped. GateServer makes an Exchange
 * per connection, which reads the head, judges the server's addresses, connects to one of those
 * allowed and then relays bytes both ways under backpressure. WebGate's own methods run on the
 * callers' threads and meet the gate's thread only in State, under its lock. A ticket or clip must
 * therefore be opened before its first request and closed after its last.
 */
#include "platform/WebGate.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QHash>
#include <QHostAddress>
#include <QMutex>
#include <QPointer>
#include <QRandomGenerator>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QWaitCondition>
#include <atomic>

#include "platform/Workers.h"

namespace {

// Bounds a request's head, and also the head of a plain request's answer, since both are held in
// memory until their blank line arrives.
constexpr qsizetype maxHeadBytes = 64 * 1024;
constexpr qint64 chunkBytes = 64 * 1024;
// What one side may hold unsent before the other side is no longer read.
constexpr qint64 highWater = 512 * 1024;
constexpr int headTimeoutMs = 30000;
constexpr int connectTimeoutMs = 15000;
// Restarted when the connection is made and when bytes arrive from either side, not when bytes are
// written: two minutes with nothing received end the exchange.
constexpr int idleTimeoutMs = 120000;

// The user names clients log in with. The clip's name doesn't begin with the ticket prefix, so one
// login can't be taken for both.
constexpr char clipUser[] = "clip";
constexpr char ticketPrefix[] = "ticket-";

// The gate's own answer, as opposed to a server's. Each of the extra headers must bring its own
// line end, because the next header follows directly; without a text the length is 0.
QByteArray gateReply(int code, const char *reason, const QByteArray &extraHeaders = {}, const QByteArray &text = {})
{
    return "HTTP/1.1 " + QByteArray::number(code) + ' ' + reason + "\r\n" + extraHeaders
        + "Content-Type: text/plain; charset=utf-8\r\nContent-Length: " + QByteArray::number(text.size())
        + "\r\nConnection: close\r\nProxy-Connection: close\r\n\r\n" + text;
}

// The lines of a message head, the first one apart.
struct MessageHead
{
    QByteArray first;
    QList<std::pair<QByteArray, QByteArray>> fields;

    // Splits at line feeds and drops a carriage return before them, so both line ends are
    // accepted. "Host: a.org" becomes the pair "Host" and "a.org"; a line with no colon, or with
    // nothing before it, is left out. Repeated fields are all kept, in order.
    static MessageHead parse(const QByteArray &bytes)
    {
        MessageHead head;
        const QList<QByteArray> lines = bytes.split('\n');
        for (qsizetype i = 0; i < lines.size(); ++i) {
            QByteArray line = lines[i];
            if (line.endsWith('\r'))
                line.chop(1);
            if (i == 0) {
                head.first = line;
                continue;
            }
            if (line.isEmpty())
                continue;
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            head.fields.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
        }
        return head;
    }
    // The first field of that name, in any letter case; empty both when the field is missing and
    // when it has no value.
    QByteArray value(const char *name) const
    {
        for (const auto &[key, v] : fields) {
            if (key.compare(name, Qt::CaseInsensitive) == 0)
                return v;
        }
        return {};
    }
    // Without the fields of one hop (they are the proxy's, not the server's), with ours after.
    QByteArray joined(const QByteArray &first, const QByteArray &added) const
    {
        // Proxy-Authorization carries the gate's password, so leaving it out here also keeps the
        // password from reaching the server. Connection is dropped because the callers add their
        // own.
        static const char *const hop[]
            = {"connection", "keep-alive", "proxy-connection", "proxy-authorization", "proxy-authenticate"};
        QByteArray out = first + "\r\n";
        for (const auto &[key, v] : fields) {
            if (std::any_of(std::begin(hop), std::end(hop),
                            [&](const char *h) { return key.compare(h, Qt::CaseInsensitive) == 0; }))
                continue;
            out += key + ": " + v + "\r\n";
        }
        // What is added must end its own lines; the blank line that closes the head is put here.
        return out + added + "\r\n";
    }
};

} // namespace

// Shared between the gate, its thread and the exchanges by shared_ptr, so it lives as long as the
// last of them. The lock guards what changes after the start, except the atomic byte count.
struct WebGate::State
{
    // Set before the thread starts and not changed afterwards, which is why exchanges read it
    // without the lock.
    QByteArray password;
    mutable QMutex lock;
    // Wakes the constructor once the port is known or listening has failed.
    QWaitCondition listening;
    quint16 port = 0;
    bool failed = false;
    // Null before the server listens and again before it is destroyed. Whoever posts to it must
    // hold the lock while checking and posting.
    QObject *server = nullptr; // on the gate's thread, while its loop runs
    QEventLoop *loop = nullptr;
    bool stop = false;
    // The clip under way.
    bool clipOpen = false;
    NetRule clipRule = NetRule::publicOnly;
    qint64 clipBudget = 0;
    // Goes up by one whenever a clip is closed, so a connection can tell whether the clip it
    // belongs to is still the current one.
    quint64 clipGeneration = 0;
    // Bytes received from servers for the clip; what the client sends isn't counted.
    std::atomic<qint64> clipReceived{0};
    // The fetches under way: what they may reach (for an address the user named, by where its
    // first server is), where their last server was, and whether one of their connections was
    // refused.
    struct Ticketed
    {
        std::optional<NetRule> rule;
        std::optional<NetReach> origin;
        std::optional<NetReach> last;
        bool refused = false;
    };
    QHash<quint64, Ticketed> tickets;
    quint64 nextTicket = 0;
    // Becomes null when the owner is destroyed, so that nothing is posted to an object that is
    // gone.
    QPointer<QObject> clipContext;
    std::function<void()> clipOutgrown;
};

namespace {

class GateServer;

// One client's connection: its request head, then a tunnel to the server it named once that
// server's address is judged and reached.
class Exchange : public QObject
{
public:
    Exchange(QTcpSocket *client, GateServer *server, std::shared_ptr<WebGate::State> state);
    ~Exchange() override;
    // The clip of this generation ended or outgrew its budget: cut at once.
    void cutIfClip(quint64 generation)
    {
        // Older generations are cut too, newer ones are spared. The cut for generation 4 may run
        // when clip 5 already has connections: those of 3 and 4 go, those of 5 stay.
        if (m_clip && m_generation <= generation)
            finish();
    }

private:
    void readHead();
    void refuse(int code, const char *reason, const QByteArray &why, bool refusedByRule);
    void judge(const QList<QHostAddress> &addresses);
    void connectNext();
    void connected();
    void pump();
    bool countClip(qint64 bytes);
    bool move(QTcpSocket *from, QTcpSocket *to, bool down);
    void maybeEnd();
    void finish();
    void touch() { m_idle.start(idleTimeoutMs); }

    GateServer *m_server;
    std::shared_ptr<WebGate::State> m_state;
    QTcpSocket *m_client;
    QTcpSocket *m_upstream = nullptr;
    QByteArray m_head;
    MessageHead m_request;
    bool m_tunnel = false; // CONNECT; else one plain request
    QString m_host;
    quint16 m_port = 0;
    NetRule m_rule = NetRule::publicOnly;
    bool m_clip = false;
    quint64 m_generation = 0;
    bool m_ticketed = false;
    quint64 m_ticket = 0;
    QHostAddress m_address; // the one connected to
    bool m_thisComputer = false; // named as this computer
    QList<QHostAddress> m_candidates;
    QByteArray m_toSend; // the rewritten request head and what came after it
    QByteArray m_responseHead; // a plain request's answer, until its head is whole
    bool m_responseHeadDone = false;
    bool m_open = false; // connected to the server
    bool m_ending = false;
    bool m_finished = false;
    QTimer m_deadline; // for the head, then for the connection
    QTimer m_idle;
};

// Owns the listening socket and the exchanges, all on the gate's thread. The set of live exchanges
// lets a clip's end reach its connections and lets the destructor delete what is still open.
class GateServer : public QObject
{
public:
    explicit GateServer(std::shared_ptr<WebGate::State> state) : m_state(std::move(state))
    {
        // The listener must be a real local socket even when the application has a proxy set for
        // its other sockets.
        m_server.setProxy(QNetworkProxy::NoProxy);
        // One signal may stand for several waiting connections, so they are taken until none is
        // left.
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                m_live.insert(new Exchange(socket, this, m_state));
        });
    }
    // The exchanges go first, while the set they leave is still there.
    ~GateServer() override
    {
        // Deleting an exchange calls ended(), which removes it from the set, so the loop runs over
        // a copy.
        const QSet<Exchange *> live = m_live;
        for (Exchange *e : live)
            delete e;
    }
    // Port 0 lets the system choose a free port. Bound to the loopback address, the gate can't be
    // reached from other computers.
    bool listen() { return m_server.listen(QHostAddress::LocalHost, 0); }
    quint16 port() const { return m_server.serverPort(); }
    void ended(Exchange *e) { m_live.remove(e); }
    void cutClip(quint64 generation)
    {
        const QSet<Exchange *> live = m_live;
        for (Exchange *e : live) {
            if (m_live.contains(e))
                e->cutIfClip(generation);
        }
    }
    // The clip's budget is spent: its connections go, and its owner hears of it once.
    void outgrown(quint64 generation)
    {
        std::function<void()> told;
        QPointer<QObject> context;
        {
            QMutexLocker locker(&m_state->lock);
            // Several connections may pass the budget one after another. The first takes the
            // callback away, so the later ones, and those of a clip already replaced, return here.
            if (m_state->clipGeneration != generation || !m_state->clipOutgrown)
                return;
            told = std::exchange(m_state->clipOutgrown, {});
            context = m_state->clipContext;
        }
        cutClip(generation);
        // The callback is posted to its context rather than called here, as this is the gate's
        // thread and the lock's owner may be waiting elsewhere.
        if (context)
            Workers::post(context.data(), std::move(told));
    }

private:
    std::shared_ptr<WebGate::State> m_state;
    QTcpServer m_server;
    QSet<Exchange *> m_live;
};

Exchange::Exchange(QTcpSocket *client, GateServer *server, std::shared_ptr<WebGate::State> state)
    : QObject(server)
    , m_server(server)
    , m_state(std::move(state))
    , m_client(client)
{
    // The socket came as the listening server's child; as the exchange's child it goes when the
    // exchange goes.
    m_client->setParent(this);
    // With a bounded buffer Qt stops reading once it is full, and TCP then slows the sender.
    // Without it a fast client could fill memory while the server is slow.
    m_client->setReadBufferSize(highWater);
    // What is relayed goes at once: waiting to fill a segment (Nagle) meets the other side's
    // delayed acknowledgement and costs tens of milliseconds per answer.
    m_client->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    m_deadline.setSingleShot(true);
    m_idle.setSingleShot(true);
    // Runs out either while the head is awaited or while the server is looked up and connected to;
    // connected() stops it.
    QObject::connect(&m_deadline, &QTimer::timeout, this, [this] {
        if (!m_upstream || m_upstream->state() != QAbstractSocket::ConnectedState)
            refuse(503, "Service Unavailable", "the server didn't answer in time", false);
    });
    QObject::connect(&m_idle, &QTimer::timeout, this, [this] { finish(); });
    // The request line is filled in once the head is whole, so it tells whether new bytes belong
    // to the head or to what is relayed after it.
    QObject::connect(m_client, &QTcpSocket::readyRead, this, [this] {
        touch();
        if (!m_request.first.isEmpty())
            pump();
        else
            readHead();
    });
    // Once written bytes have left, there is room again: this resumes a transfer that move()
    // stopped at the high-water mark.
    QObject::connect(m_client, &QTcpSocket::bytesWritten, this, [this] { pump(); });
    QObject::connect(m_client, &QTcpSocket::disconnected, this, [this] { maybeEnd(); });
    m_deadline.start(headTimeoutMs);
    touch();
}

Exchange::~Exchange()
{
    m_server->ended(this);
}

void Exchange::readHead()
{
    // Reads at most one byte past the bound, which is enough to notice a head that is too long.
    // With 65,000 bytes held, up to 537 more are taken; a total of 65,537 without a blank line is
    // refused.
    m_head += m_client->read(maxHeadBytes + 1 - m_head.size());
    const qsizetype end = m_head.indexOf("\r\n\r\n");
    if (end < 0) {
        if (m_head.size() > maxHeadBytes)
            refuse(431, "Request Header Fields Too Large", "the request is too long", false);
        return;
    }
    m_request = MessageHead::parse(m_head.left(end));
    // Bytes the client sent right behind its head. They belong to the server and must go out
    // before anything read later.
    const QByteArray rest = m_head.mid(end + 4);
    m_head.clear();

    // Only this process's own clients know the password.
    const QByteArray auth = m_request.value("Proxy-Authorization");
    QByteArray user;
    if (auth.startsWith("Basic ")) {
        const QByteArray pair = QByteArray::fromBase64(auth.mid(6).trimmed());
        const qsizetype colon = pair.indexOf(':');
        const QByteArray pass = colon < 0 ? QByteArray() : pair.mid(colon + 1);
        if (colon > 0 && pass.size() == m_state->password.size()) {
            // Compares every byte instead of stopping at the first difference, so the time taken
            // doesn't show how much of the password was right.
            int differ = 0;
            for (qsizetype i = 0; i < pass.size(); ++i)
                differ |= pass[i] ^ m_state->password[i];
            if (differ == 0)
                user = pair.left(colon);
        }
    }
    bool known = false;
    if (user.startsWith(ticketPrefix)) {
        bool number = false;
        m_ticket = user.mid(qsizetype(qstrlen(ticketPrefix))).toULongLong(&number);
        QMutexLocker locker(&m_state->lock);
        const auto found = m_state->tickets.constFind(m_ticket);
        if (number && found != m_state->tickets.constEnd()) {
            // A named address's first server is the one the user chose; the rest are judged by
            // where it is.
            m_ticketed = true;
            // A rule given when the ticket was opened holds for all its connections. Without one,
            // the first request may go anywhere; once connected() has noted where that server is,
            // later requests get the rule made from it.
            m_rule = found->rule ? *found->rule
                : found->origin  ? NetPolicy::ruleFor(*found->origin)
                                 : NetRule::anywhere;
            known = true;
        }
    }
    if (user == clipUser) {
        QMutexLocker locker(&m_state->lock);
        if (!m_state->clipOpen) {
            // refuse() may take the same lock, so it is released first.
            locker.unlock();
            refuse(403, "Forbidden", "no page is being clipped", true);
            return;
        }
        m_rule = m_state->clipRule;
        m_clip = true;
        // Remembered so that this connection's bytes stop counting as current once the clip is
        // closed or replaced.
        m_generation = m_state->clipGeneration;
        known = true;
    }
    if (!known) {
        m_client->write(
            gateReply(407, "Proxy Authentication Required", "Proxy-Authenticate: Basic realm=\"Tobu\"\r\n"));
        m_client->disconnectFromHost();
        m_ending = true;
        return;
    }

    // Exactly a method, a target and a version, with single spaces between them.
    const QList<QByteArray> parts = m_request.first.split(' ');
    if (parts.size() != 3 || !parts[2].startsWith("HTTP/")) {
        refuse(400, "Bad Request", "that isn't a request", false);
        return;
    }
    if (parts[0] == "CONNECT") {
        m_tunnel = true;
        // The target is only a host and a port, so a scheme is put in front to let QUrl take it
        // apart: "example.org:443" gives example.org and 443. A missing port becomes 0 and is
        // refused below.
        const QUrl authority(QStringLiteral("tcp://") + QString::fromLatin1(parts[1]));
        m_host = authority.host();
        m_port = quint16(authority.port(0));
        m_toSend = rest;
    } else {
        const QUrl url(QString::fromLatin1(parts[1]), QUrl::StrictMode);
        // Secure pages go through a tunnel; a plain request is for the plain web only.
        if (!url.isValid() || url.scheme().toLower() != QLatin1String("http")) {
            refuse(400, "Bad Request", "only web addresses are fetched", false);
            return;
        }
        m_host = url.host();
        m_port = quint16(url.port(80));
        QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
        if (target.isEmpty())
            target = "/";
        if (url.hasQuery())
            target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
        // One exchange serves one plain request. The server is asked to close after its answer, as
        // a second request on this connection might name another server, which would go unjudged.
        QByteArray added = "Connection: close\r\n";
        if (m_request.value("Host").isEmpty())
            added += "Host: " + url.authority(QUrl::FullyEncoded | QUrl::RemoveUserInfo).toLatin1() + "\r\n";
        m_toSend = m_request.joined(parts[0] + ' ' + target + ' ' + parts[2], added) + rest;
    }
    if (m_host.isEmpty() || m_port == 0) {
        refuse(400, "Bad Request", "the request names no server", false);
        return;
    }
    // Starts the timer anew, once for the lookup and all connection attempts together;
    // connectNext() doesn't extend it.
    m_deadline.start(connectTimeoutMs);
    // An address written as numbers needs no lookup but is judged like any other.
    const QHostAddress literal(m_host);
    if (!literal.isNull()) {
        judge({literal});
        return;
    }
    // Names that always stand for this computer are never looked up.
    if (NetPolicy::reachOfLiteral(m_host, m_port) == NetReach::thisComputer) {
        m_thisComputer = true;
        judge({QHostAddress(QHostAddress::LocalHost), QHostAddress(QHostAddress::LocalHostIPv6)});
        return;
    }
    NetPolicy::current()->lookup(m_host, this, [this](const QList<QHostAddress> &found) { judge(found); });
}

void Exchange::refuse(int code, const char *reason, const QByteArray &why, bool refusedByRule)
{
    // Only the first refusal is answered. Setting the flag also stops pump(), judge() and
    // connectNext(), so nothing follows the reply.
    if (m_ending)
        return;
    m_ending = true;
    // Noted on the ticket so that its holder can tell a refusal by rule, through wasRefused(),
    // from a failure of the network. The ticket may have been closed meanwhile.
    if (refusedByRule && m_ticketed) {
        QMutexLocker locker(&m_state->lock);
        if (const auto found = m_state->tickets.find(m_ticket); found != m_state->tickets.end())
            found->refused = true;
    }
    m_client->write(gateReply(code, reason,
                              QByteArray(refusedByRule ? WebGate::refusedHeader : WebGate::gateHeader)
                                  + (refusedByRule ? ": address\r\n" : ": yes\r\n"),
                              why));
    // Closes after the reply has been sent. The disconnected signal then leads through maybeEnd()
    // to finish(); if the client is already gone, no signal will come and the exchange is deleted
    // here.
    m_client->disconnectFromHost();
    if (m_client->state() == QAbstractSocket::UnconnectedState)
        deleteLater();
}

void Exchange::judge(const QList<QHostAddress> &addresses)
{
    // The lookup may answer after the deadline has already refused the request.
    if (m_ending)
        return;
    if (addresses.isEmpty()) {
        refuse(404, "Not Found", "no such server", false);
        return;
    }
    const std::shared_ptr<const NetPolicy> policy = NetPolicy::current();
    // A name may resolve to allowed and forbidden addresses at once. The allowed ones are kept in
    // their order, and the request is refused only when none is left.
    for (const QHostAddress &a : addresses) {
        const NetReach reach = m_thisComputer ? NetReach::thisComputer : policy->reachOf(a, m_port);
        if (NetPolicy::allows(m_rule, reach, a))
            m_candidates.append(a);
    }
    if (m_candidates.isEmpty()) {
        refuse(403, "Forbidden", "the address is on this computer or a private network", true);
        return;
    }
    connectNext();
}

void Exchange::connectNext()
{
    if (m_ending)
        return;
    if (m_candidates.isEmpty()) {
        refuse(503, "Service Unavailable", "the server can't be reached", false);
        return;
    }
    // This may run inside the old socket's own error signal, so it is deleted later. Its remaining
    // signals are ignored because it is no longer m_upstream.
    if (m_upstream)
        m_upstream->deleteLater();
    m_upstream = new QTcpSocket(this);
    // Never back through the application's own proxy, which may be this gate.
    m_upstream->setProxy(QNetworkProxy::NoProxy);
    m_upstream->setReadBufferSize(highWater);
    QTcpSocket *socket = m_upstream;
    QObject::connect(socket, &QTcpSocket::connected, this, [this, socket] {
        if (socket != m_upstream)
            return;
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connected();
    });
    QObject::connect(socket, &QTcpSocket::errorOccurred, this, [this, socket](QAbstractSocket::SocketError) {
        if (socket != m_upstream)
            return;
        if (!m_open)
            connectNext(); // the next address judged, if there is one
        else
            maybeEnd();
    });
    // The address judged is the one connected to: the name is not looked up again.
    m_address = m_candidates.takeFirst();
    socket->connectToHost(m_address, m_port);
}

void Exchange::connected()
{
    // From here on an error ends the exchange instead of trying the next address, since bytes may
    // already have been passed on.
    m_open = true;
    if (m_ticketed) {
        const NetReach reach
            = m_thisComputer ? NetReach::thisComputer : NetPolicy::current()->reachOf(m_address, m_port);
        QMutexLocker locker(&m_state->lock);
        const auto found = m_state->tickets.find(m_ticket);
        if (found != m_state->tickets.end()) {
            // The first server reached fixes the ticket's origin for good, while the last one is
            // overwritten by each new connection.
            if (!found->origin)
                found->origin = reach;
            found->last = reach;
        }
    }
    m_deadline.stop();
    touch();
    QObject::connect(m_upstream, &QTcpSocket::readyRead, this, [this] {
        touch();
        pump();
    });
    QObject::connect(m_upstream, &QTcpSocket::bytesWritten, this, [this] { pump(); });
    QObject::connect(m_upstream, &QTcpSocket::disconnected, this, [this] { maybeEnd(); });
    // The client must see this line before the first byte from the server, so it is written before
    // anything is relayed.
    if (m_tunnel)
        m_client->write("HTTP/1.1 200 Connection Established\r\n\r\n");
    m_upstream->write(m_toSend);
    m_toSend.clear();
    // The client may have sent more while the server was being reached. Those bytes waited in its
    // socket, and no new signal need come for them.
    pump();
}

void Exchange::pump()
{
    if (!m_open || m_ending)
        return;
    // A false result means the exchange has been finished, so its sockets must not be used
    // further.
    if (!move(m_client, m_upstream, false) || !move(m_upstream, m_client, true))
        return;
    maybeEnd();
}

bool Exchange::countClip(qint64 bytes)
{
    // fetch_add returns the count before the addition. With a budget of 1,000,000 and 980,000
    // received, a chunk of 30,000 makes 1,010,000 and ends the clip; exactly 1,000,000 would still
    // pass.
    const qint64 total = m_state->clipReceived.fetch_add(bytes) + bytes;
    bool current = false;
    qint64 budget = 0;
    {
        QMutexLocker locker(&m_state->lock);
        current = m_state->clipOpen && m_state->clipGeneration == m_generation;
        budget = m_state->clipBudget;
    }
    if (!current) {
        finish();
        return false;
    }
    if (total > budget) {
        // Called with the lock released, because outgrown() takes it itself. It may already finish
        // this exchange, and the second finish() then does nothing.
        m_server->outgrown(m_generation);
        finish();
        return false;
    }
    return true;
}

bool Exchange::move(QTcpSocket *from, QTcpSocket *to, bool down)
{
    // The mark is checked before each chunk, so it can be passed by about one chunk: with 511 KiB
    // unsent, another 64 KiB may still be added.
    while (from->bytesAvailable() > 0 && to->bytesToWrite() < highWater) {
        QByteArray chunk = from->read(chunkBytes);
        // Counted before it is written, so the chunk that breaks the budget never reaches the
        // client.
        if (down && m_clip && !countClip(chunk.size()))
            return false;
        if (down && !m_tunnel && !m_responseHeadDone) {
            // A plain answer says the connection ends with it: the next request comes on another.
            m_responseHead += chunk;
            const qsizetype end = m_responseHead.indexOf("\r\n\r\n");
            if (end < 0) {
                if (m_responseHead.size() > maxHeadBytes) {
                    finish();
                    return false;
                }
                continue;
            }
            // The head is whole: it is rewritten, and the part of the body that came with it
            // follows unchanged. Later chunks skip this step.
            const MessageHead head = MessageHead::parse(m_responseHead.left(end));
            chunk = head.joined(head.first, "Connection: close\r\nProxy-Connection: close\r\n")
                + m_responseHead.mid(end + 4);
            m_responseHead.clear();
            m_responseHeadDone = true;
        }
        to->write(chunk);
    }
    return true;
}

void Exchange::maybeEnd()
{
    const bool clientGone = m_client->state() == QAbstractSocket::UnconnectedState;
    const bool upstreamGone = !m_upstream || m_upstream->state() == QAbstractSocket::UnconnectedState;
    // Refused, or not connected yet. A client that left ends the exchange here, unless an attempt
    // to connect is still running; its outcome then settles the matter.
    if (m_ending || !m_open) {
        if (clientGone && (m_ending || !m_upstream || upstreamGone))
            finish();
        return;
    }
    // What a side sent before it closed is passed on; then the other side is closed, after what it
    // still has to send.
    if (upstreamGone && m_upstream->bytesAvailable() == 0 && m_responseHead.isEmpty() && !clientGone)
        m_client->disconnectFromHost();
    if (clientGone && m_client->bytesAvailable() == 0 && !upstreamGone)
        m_upstream->disconnectFromHost();
    // The states are read again because a socket with nothing left to send may have closed at
    // once.
    if (m_client->state() == QAbstractSocket::UnconnectedState
        && m_upstream->state() == QAbstractSocket::UnconnectedState)
        finish();
}

void Exchange::finish()
{
    // abort() can emit disconnected, which comes back here through maybeEnd(); the flag makes that
    // second call harmless. Unsent bytes are dropped, and deletion waits because a signal of one
    // of these sockets may still be running.
    if (!m_finished) {
        m_finished = true;
        m_ending = true;
        m_deadline.stop();
        m_idle.stop();
        m_client->abort();
        if (m_upstream)
            m_upstream->abort();
        deleteLater();
    }
}

} // namespace

WebGate &WebGate::shared()
{
    // Kept for the process's life; its thread is stopped and joined by the owner of background
    // work at quit.
    static WebGate *gate = new WebGate;
    return *gate;
}

WebGate::WebGate() : m_state(std::make_shared<State>())
{
    QByteArray secret(24, Qt::Uninitialized);
    QRandomGenerator::system()->generate(secret.begin(), secret.end());
    // Hexadecimal digits need no escaping in a login; 24 random bytes give 48 of them.
    m_state->password = secret.toHex();
    // The thread's functions hold the state itself rather than the gate, so they don't depend on
    // the gate object.
    std::shared_ptr<State> state = m_state;
    m_thread = std::make_unique<WorkerThread>(
        QStringLiteral("web gate"),
        [state] {
            // Both are made inside the thread, so the sockets belong to it and their signals run
            // in this loop.
            QEventLoop loop;
            GateServer server(state);
            const bool ok = server.listen();
            bool stop = false;
            {
                QMutexLocker locker(&state->lock);
                state->port = ok ? server.port() : 0;
                state->failed = !ok;
                state->server = ok ? &server : nullptr;
                state->loop = ok ? &loop : nullptr;
                stop = state->stop;
                state->listening.wakeAll();
            }
            // A stop asked for before the loop ran is seen once it runs (exec clears an earlier exit).
            QTimer::singleShot(0, &loop, [&loop, state] {
                QMutexLocker locker(&state->lock);
                if (state->stop)
                    loop.exit();
            });
            if (ok && !stop)
                loop.exec();
            // Cleared under the lock before the server and the loop are destroyed on return, so no
            // other thread can still find them.
            QMutexLocker locker(&state->lock);
            state->server = nullptr;
            state->loop = nullptr;
        },
        [state] {
            QMutexLocker locker(&state->lock);
            state->stop = true;
            // Not a queued call: at the process's end there may be no application left to
            // deliver one. The loop's exit is an atomic flag and a wake-up.
            if (state->loop)
                state->loop->exit();
        });
    QMutexLocker locker(&m_state->lock);
    // Without a running thread nobody would wake the wait below.
    if (!m_thread->started()) {
        m_state->failed = true;
        return;
    }
    // Waiting releases the lock, which the thread needs to report its port. The condition is
    // checked again after each wake-up, as one may come without cause.
    while (m_state->port == 0 && !m_state->failed)
        m_state->listening.wait(&m_state->lock);
    if (m_state->failed)
        qWarning().noquote() << QStringLiteral("Tobu: the web gate couldn't listen on a loopback port; nothing is "
                                               "fetched from the web");
}

WebGate::~WebGate()
{
    {
        QMutexLocker locker(&m_state->lock);
        m_state->stop = true;
        if (m_state->loop)
            m_state->loop->exit();
    }
    // The lock has been released by now, because the thread takes it once more on its way out.
    m_thread.reset();
}

WebGate::Door WebGate::door(const QString &user)
{
    QMutexLocker locker(&m_state->lock);
    return Door{QStringLiteral("127.0.0.1"), m_state->port, user, QString::fromLatin1(m_state->password)};
}

namespace {
// Our own clients tunnel every request, plain ones too, so that the gate only ever joins two
// connections and never reads the server's answers.
QNetworkProxy tunnelTo(const WebGate::Door &d)
{
    QNetworkProxy proxy(QNetworkProxy::HttpProxy, d.host, d.port, d.user, d.password);
    // With host name lookup as a capability, the client sends the name itself. Otherwise it would
    // resolve the name first, and the gate would judge only the client's result.
    proxy.setCapabilities(QNetworkProxy::TunnelingCapability | QNetworkProxy::HostNameLookupCapability);
    return proxy;
}
} // namespace

WebGate::Ticket WebGate::openTicket(std::optional<NetRule> rule)
{
    quint64 id = 0;
    {
        QMutexLocker locker(&m_state->lock);
        // Numbers start at 1 and aren't reused, so a late request with a closed ticket can't match
        // a newer one.
        id = ++m_state->nextTicket;
        m_state->tickets.insert(id, State::Ticketed{rule, {}, {}, false});
    }
    // door() takes the lock too, so it is called after the block above has released it.
    return Ticket{id, tunnelTo(door(QString::fromLatin1(ticketPrefix) + QString::number(id)))};
}

// Empty until a connection of the ticket has been made, and again once the ticket is closed, so it
// must be asked before closeTicket().
std::optional<NetReach> WebGate::lastReach(quint64 ticket) const
{
    QMutexLocker locker(&m_state->lock);
    const auto found = m_state->tickets.constFind(ticket);
    return found == m_state->tickets.constEnd() ? std::nullopt : found->last;
}

bool WebGate::wasRefused(quint64 ticket) const
{
    QMutexLocker locker(&m_state->lock);
    const auto found = m_state->tickets.constFind(ticket);
    return found != m_state->tickets.constEnd() && found->refused;
}

// Connections already made run on; a new request with this ticket is answered with 407.
void WebGate::closeTicket(quint64 ticket)
{
    QMutexLocker locker(&m_state->lock);
    m_state->tickets.remove(ticket);
}

WebGate::Door WebGate::clipDoor()
{
    return door(QString::fromLatin1(clipUser));
}

void WebGate::openClip(NetRule rule, qint64 budget, QObject *context, std::function<void()> outgrown)
{
    // Ends the clip before, if there is one, and gives the new one a fresh generation. It takes
    // the lock itself, so it comes before the locker.
    closeClip();
    QMutexLocker locker(&m_state->lock);
    m_state->clipOpen = true;
    m_state->clipRule = rule;
    m_state->clipBudget = budget;
    m_state->clipReceived = 0;
    m_state->clipContext = context;
    m_state->clipOutgrown = std::move(outgrown);
}

void WebGate::closeClip()
{
    QMutexLocker locker(&m_state->lock);
    // Keeps the number of the clip that ends; the next clip has one more.
    const quint64 ended = m_state->clipGeneration++;
    const bool wasOpen = std::exchange(m_state->clipOpen, false);
    m_state->clipOutgrown = {};
    m_state->clipContext = nullptr;
    // Sockets may only be touched on the gate's thread, so the cut is posted there. The lock is
    // still held, which keeps the server alive until the post is made.
    if (wasOpen && m_state->server) {
        auto *server = static_cast<GateServer *>(m_state->server);
        Workers::post(server, [server, ended] { server->cutClip(ended); });
    }
}
