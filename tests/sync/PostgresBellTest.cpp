// How a change reaches an account's other devices on a real PostgreSQL cluster: the account's bell
// and the relay that rings it wake only that account's devices (and the members of a shared zone),
// a device listens and calls over one connection, and without a relay devices listen on their
// channels, moving to the bell once a relay holds it.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <atomic>
#include <future>
#include <libpq-fe.h>

#include "PostgresServer.h"
#include "SyncSupport.h"
#include "TestSupport.h"
#include "platform/EventLoopThread.h"
#include "platform/Workers.h"
#include "sync/PostgresTransport.h"
#include "sync/SyncZone.h"

namespace {

SyncRecord note(const QString &name, const QString &zone, const QString &body)
{
    SyncRecord r(name, QStringLiteral("Note"), {}, std::nullopt, std::nullopt, zone);
    r.set(QStringLiteral("body"), SyncValue::string(body));
    return r;
}

// A device of an account as the server sees it: a connection that waits on the account's bell.
class Waiter
{
public:
    Waiter(const PostgresTest::Database &db, const QString &account) : m_conn(db.connect(account))
    {
        if (!m_conn)
            return;
        const PgResult bell = m_conn->exec("SELECT gen, watched FROM tobu.bell()");
        EXPECT_TRUE(bell.ok()) << bell.error().message.toStdString();
        m_gen = bell.ok() ? bell.text(0, 0).toLongLong() : 0;
    }

    // Waits on the bell from the generation heard last; answers at once when it had moved.
    void await()
    {
        m_state.reset();
        const QByteArray gen = QByteArray::number(m_gen);
        const char *values[] = {gen.constData()};
        ASSERT_TRUE(PQsendQueryParams(m_conn->handle(), "SELECT state, gen FROM tobu.await_bell($1::bigint)", 1,
                                      nullptr, values, nullptr, nullptr, 0));
    }

    // The wait's answer once it came.
    std::optional<QString> state()
    {
        if (m_state)
            return m_state;
        pg_conn *c = m_conn->handle();
        if (!PQconsumeInput(c) || PQisBusy(c))
            return std::nullopt;
        while (PGresult *r = PQgetResult(c)) {
            if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1) {
                m_state = QString::fromUtf8(PQgetvalue(r, 0, 0));
                m_gen = QByteArray(PQgetvalue(r, 0, 1)).toLongLong();
            } else {
                m_state = QStringLiteral("error: ") + QString::fromUtf8(PQresultErrorMessage(r));
            }
            PQclear(r);
        }
        return m_state;
    }

    // Gone as a device that quits or crashes is, without ending its wait first.
    void vanish() { m_conn.reset(); }

    bool rung()
    {
        return VellTest::waitFor([&] { return state().has_value(); }) && *state() == "rung";
    }

private:
    std::unique_ptr<PgConnection> m_conn;
    qint64 m_gen = 0;
    std::optional<QString> m_state;
};

// The backends of an account on the database, as its administrator counts them.
int connectionsOf(const PostgresTest::Database &db, const QString &account)
{
    auto admin = db.admin();
    if (!admin)
        return -1;
    const PgResult r = admin->exec("SELECT count(*) FROM pg_stat_activity WHERE usename = $1 AND datname = $2",
                                   {account.toUtf8(), db.name().toUtf8()});
    return r.ok() ? r.text(0, 0).toInt() : -1;
}

// A note saved as any client of the account could save it: on a connection of its own.
void rawSave(PgConnection &conn, const QString &zone, const QString &name)
{
    const QJsonObject save{
        {"z", zone}, {"n", name}, {"t", "Note"}, {"f", QJsonObject{{"body", QJsonArray{"s", name}}}}};
    const QByteArray saves = "[" + QJsonDocument(save).toJson(QJsonDocument::Compact) + "]";
    const PgResult r = conn.exec("SELECT outcome FROM tobu.send($1::jsonb, '[]'::jsonb)", {saves});
    ASSERT_TRUE(r.ok()) << r.error().message.toStdString();
}

// The backend of the account's one session other than `besides`, as the server's administrator
// finds it (psql at hand).
std::optional<int> onlyBackend(const PostgresTest::Database &db, const QString &account, int besides)
{
    auto admin = db.admin();
    if (!admin)
        return std::nullopt;
    const PgResult r = admin->exec("SELECT pid FROM pg_stat_activity WHERE usename = $1 AND datname = $2 AND pid <> $3",
                                   {account.toUtf8(), db.name().toUtf8(), QByteArray::number(besides)});
    if (!r.ok() || r.rows() != 1)
        return std::nullopt;
    return r.text(0, 0).toInt();
}

bool backendGone(const PostgresTest::Database &db, int pid)
{
    auto admin = db.admin();
    const PgResult r = admin->exec("SELECT count(*) FROM pg_stat_activity WHERE pid = $1", {QByteArray::number(pid)});
    return r.ok() && r.text(0, 0) == "0";
}

} // namespace

TEST(PostgresBell, AChangeWakesTheDevicesOfTheAccountsThatSeeItAndNoOthers)
{
    PostgresTest::Database db;
    ASSERT_TRUE(db.ok());
    ASSERT_TRUE(db.startRelay());
    auto alice = db.transport("alice");
    auto bob = db.transport("bob");
    auto carol = db.transport("carol");
    ASSERT_TRUE(alice->send({note("Note:0", "", "zero")}, {}).ok());
    PostgresTest::shareAndJoin(*alice, *bob, "alice", "Trip", "Trip", "bob", true);

    Waiter alice1(db, "alice"), alice2(db, "alice"), bob1(db, "bob"), carol1(db, "carol");
    // A relay holds every bell once it was asked to; one made just now is held a moment later.
    ASSERT_TRUE(VellTest::waitFor([&] {
        auto conn = db.connect("carol");
        const PgResult r = conn->exec("SELECT watched FROM tobu.bell()");
        return r.ok() && r.raw(0, 0) == "t";
    }));
    for (Waiter *w : {&alice1, &alice2, &bob1, &carol1})
        w->await();

    // alice's own zone: her devices wake, and nobody else's.
    ASSERT_TRUE(alice->send({note("Note:1", "", "one")}, {}).ok());
    EXPECT_TRUE(alice1.rung());
    EXPECT_TRUE(alice2.rung());
    VellTest::spin(std::chrono::milliseconds(300));
    EXPECT_FALSE(bob1.state().has_value());
    EXPECT_FALSE(carol1.state().has_value());

    // A zone shared with bob: his device wakes too; carol's still doesn't.
    alice1.await();
    ASSERT_TRUE(alice->send({note("Note:2", SyncZone::make("Trip", SyncZone::currentOwner), "two")}, {}).ok());
    EXPECT_TRUE(alice1.rung());
    EXPECT_TRUE(bob1.rung());
    VellTest::spin(std::chrono::milliseconds(300));
    EXPECT_FALSE(carol1.state().has_value());

    // A wait on a generation that has moved since answers at once.
    Waiter late(db, "alice");
    ASSERT_TRUE(alice->send({note("Note:3", "", "three")}, {}).ok());
    ASSERT_TRUE(alice1.state() || (alice1.await(), alice1.rung()));
    late.await();
    EXPECT_TRUE(late.rung());

    // Without its relay a bell isn't held: a wait says so at once, for the device to listen instead.
    db.stopRelay();
    EXPECT_TRUE(VellTest::waitFor([&] { return carol1.state().has_value(); }));
    EXPECT_EQ(carol1.state().value_or(QString()), "unwatched");
}

TEST(PostgresBell, ADeviceListensAndCallsOverOneConnection)
{
    PostgresTest::Database db;
    ASSERT_TRUE(db.ok());
    ASSERT_TRUE(db.startRelay());
    auto device = db.transport("alice");
    int heard = 0;
    device->onEvent = [&](PostgresTransport::Event e) {
        heard += e == PostgresTransport::Event::remoteChangesAvailable;
    };
    ASSERT_TRUE(device->send({note("Note:mine", "", "x")}, {}).ok());
    device->startListening();
    ASSERT_TRUE(VellTest::waitFor([&] { return device->isOnBell(); }));
    EXPECT_EQ(connectionsOf(db, "alice"), 1);

    auto other = db.connect("alice");
    ASSERT_TRUE(other);
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        // Heard on the bell, then fetched on the same connection: the wait is cancelled for the
        // call and taken up again after it.
        const int before = heard;
        rawSave(*other, "", QStringLiteral("Note:%1").arg(round));
        ASSERT_TRUE(VellTest::waitFor([&] { return heard > before; }));
        std::optional<QByteArray> token;
        const auto fetched = device->fetchChanges(token);
        ASSERT_TRUE(fetched.ok()) << fetched.error().description().toStdString();
        EXPECT_FALSE(fetched->changed.isEmpty());
        EXPECT_TRUE(device->isOnBell());
        // The device's one, and the other writer's.
        EXPECT_EQ(connectionsOf(db, "alice"), 2);
    }
    // Heard while a call had the connection: told once the wait is taken up again.
    std::optional<QByteArray> token;
    const int before = heard;
    ASSERT_TRUE(device->fetchChanges(token).ok());
    rawSave(*other, "", "Note:during");
    EXPECT_TRUE(VellTest::waitFor([&] { return heard > before; }));
    device->stopListening();
    // The connection stays the calls'.
    EXPECT_TRUE(device->fetchChanges(token).ok());
    EXPECT_EQ(connectionsOf(db, "alice"), 2);
}

TEST(PostgresBell, WithoutARelayADeviceListensOnItsChannelAndMovesToTheBellOnceOneRuns)
{
    PostgresTest::Database db;
    ASSERT_TRUE(db.ok());
    auto device = db.transport("alice");
    int heard = 0;
    device->onEvent = [&](PostgresTransport::Event e) {
        heard += e == PostgresTransport::Event::remoteChangesAvailable;
    };
    device->startListening();
    ASSERT_TRUE(VellTest::waitFor([&] { return device->isListening(); }));
    EXPECT_FALSE(device->isOnBell());
    auto other = db.transport("alice");
    const auto saveHeard = [&](const QString &name) {
        const int before = heard;
        EXPECT_TRUE(other->send({note(name, "", name)}, {}).ok());
        return VellTest::waitFor([&] { return heard > before; });
    };
    EXPECT_TRUE(saveHeard("Note:channel"));

    ASSERT_TRUE(db.startRelay());
    EXPECT_TRUE(VellTest::waitFor([&] { return device->isOnBell(); }, std::chrono::seconds(20)));
    EXPECT_TRUE(saveHeard("Note:bell"));

    // The relay gone: back on the channel, and nothing between unheard.
    db.stopRelay();
    EXPECT_TRUE(VellTest::waitFor([&] { return device->isListening() && !device->isOnBell(); }));
    EXPECT_TRUE(saveHeard("Note:channel again"));
    device->stopListening();
}

TEST(PostgresBell, ADeviceThatGoesAwayWhileItWaitsLeavesNoConnectionBehind)
{
    PostgresTest::Database db;
    ASSERT_TRUE(db.ok());
    ASSERT_TRUE(db.startRelay());
    Waiter stays(db, "bob"), goes(db, "bob");
    ASSERT_TRUE(VellTest::waitFor([&] {
        auto conn = db.connect("bob");
        const PgResult r = conn->exec("SELECT watched FROM tobu.bell()");
        return r.ok() && r.raw(0, 0) == "t";
    }));
    stays.await();
    goes.await();
    ASSERT_TRUE(VellTest::waitFor([&] { return connectionsOf(db, "bob") == 2; }));
    // Its session doesn't read from the socket while it waits, yet ends long before the wait would.
    goes.vanish();
    EXPECT_TRUE(VellTest::waitFor([&] { return connectionsOf(db, "bob") == 1; }, std::chrono::seconds(30)));
    EXPECT_FALSE(stays.state().has_value());
}

// A change another device makes the moment a device's call returns, before that device watches
// again, is heard without a call of its own: from a device that has listened for a while, and from
// one whose listening has only just begun (its first call done, its bell or channel not yet
// watched). Each case many times over, on the bell and on the channel.
TEST(PostgresBell, AChangeMadeRightAfterACallIsHeardWithoutAnother)
{
    constexpr int rounds = 20;
    for (const bool relay : {true, false}) {
        SCOPED_TRACE(relay ? "on the bell" : "on the channel");
        PostgresTest::Database db;
        ASSERT_TRUE(db.ok());
        if (relay) {
            ASSERT_TRUE(db.startRelay());
        }
        auto other = db.transport("alice");
        ASSERT_TRUE(other->send({note("Note:0", "", "zero")}, {}).ok());
        const std::optional<QByteArray> everything;
        struct Device
        {
            std::unique_ptr<PostgresTransport> transport;
            std::shared_ptr<std::atomic<int>> heard = std::make_shared<std::atomic<int>>(0);
        };
        const auto device = [&] {
            Device d{db.transport("alice")};
            d.transport->onEvent = [heard = d.heard](PostgresTransport::Event e) {
                if (e == PostgresTransport::Event::remoteChangesAvailable)
                    ++*heard;
            };
            return d;
        };
        // Whether a change saved now is heard within a few seconds.
        int change = 0;
        const auto changeHeard = [&](const Device &d) {
            const int before = d.heard->load();
            EXPECT_TRUE(other->send({note(QStringLiteral("Note:c%1").arg(++change), "", "c")}, {}).ok());
            return VellTest::waitFor([&] { return d.heard->load() > before; }, std::chrono::seconds(5));
        };

        Device steady = device();
        ASSERT_TRUE(steady.transport->fetchChanges(everything).ok());
        steady.transport->startListening();
        ASSERT_TRUE(VellTest::waitFor([&] { return steady.transport->isListening(); }));
        int unheard = 0;
        for (int round = 0; round < rounds; ++round) {
            ASSERT_TRUE(steady.transport->fetchChanges(everything).ok());
            unheard += !changeHeard(steady);
        }
        EXPECT_EQ(unheard, 0) << "of " << rounds << " changes made while a listening device's call had just returned";
        steady.transport->stopListening();

        unheard = 0;
        for (int round = 0; round < rounds; ++round) {
            Device fresh = device();
            ASSERT_TRUE(fresh.transport->fetchChanges(everything).ok());
            fresh.transport->startListening();
            ASSERT_TRUE(fresh.transport->fetchChanges(everything).ok());
            unheard += !changeHeard(fresh);
            fresh.transport->stopListening();
        }
        EXPECT_EQ(unheard, 0) << "of " << rounds << " changes made just after a device began to listen";
    }
}

// The administrator ends the session a device watches on while the device's thread that watches is
// busy, and the device's next call finds it gone (or the listener finds it gone first and hands
// over none) and logs in again: the call gives the listener a connection that never listened.
// Another device's change must still be heard without a call, on that one connection.
TEST(PostgresBell, AChangeIsHeardOnTheConnectionACallMadeInPlaceOfTheOneItBorrowed)
{
    const struct
    {
        bool relay;
        bool rungFirst; // the listener rests after a ring rather than waits when its session ends
        const char *what;
    } cases[] = {
        {false, false, "on the channel"},
        {true, false, "on the bell, waiting"},
        {true, true, "on the bell, resting after a ring"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        PostgresTest::Database db;
        ASSERT_TRUE(db.ok());
        if (c.relay) {
            ASSERT_TRUE(db.startRelay());
        }
        auto other = db.connect("alice");
        ASSERT_TRUE(other);
        const PgResult own = other->exec("SELECT pg_backend_pid()");
        ASSERT_TRUE(own.ok());
        const int otherPid = own.text(0, 0).toInt();
        // Before the device, which must stop listening before its loop ends.
        EventLoopThread loop(QStringLiteral("listener under test"));
        // Shared with the call made from the pool below, which may outlive a failed check.
        std::shared_ptr<PostgresTransport> device = db.transport("alice");
        auto heard = std::make_shared<std::atomic<int>>(0);
        device->onEvent = [heard](PostgresTransport::Event e) {
            if (e == PostgresTransport::Event::remoteChangesAvailable)
                ++*heard;
        };
        const std::optional<QByteArray> everything;
        ASSERT_TRUE(device->send({note("Note:0", "", "zero")}, {}).ok());
        device->startListening(&loop);
        ASSERT_TRUE(VellTest::waitFor([&] { return c.relay ? device->isOnBell() : device->isListening(); }));
        // Whatever the listener says when it begins has been said.
        VellTest::spin(std::chrono::milliseconds(1500));
        const auto changeHeard = [&](const QString &name) {
            const int before = heard->load();
            rawSave(*other, "", name);
            return VellTest::waitFor([&] { return heard->load() > before; });
        };
        if (c.rungFirst) {
            ASSERT_TRUE(changeHeard("Note:rung"));
        }
        std::optional<int> before;
        ASSERT_TRUE(VellTest::waitFor([&] { return (before = onlyBackend(db, "alice", otherPid)).has_value(); }));

        // The listener's thread held up, so that it reads nothing of its session's end before the
        // call borrows the connection.
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        QMetaObject::invokeMethod(
            loop.context(), [released] { released.wait(); }, Qt::QueuedConnection);
        auto admin = db.admin();
        ASSERT_TRUE(admin->exec("SELECT pg_terminate_backend($1)", {QByteArray::number(*before)}).ok());
        ASSERT_TRUE(VellTest::waitFor([&] { return backendGone(db, *before); }));
        auto fetched = std::make_shared<std::atomic<int>>(0); // 1 failed, 2 done
        ASSERT_TRUE(Workers::general().start(
            [device, fetched, everything] { *fetched = device->fetchChanges(everything).ok() ? 2 : 1; }));
        // The call asks for the connection meanwhile.
        VellTest::spin(std::chrono::milliseconds(300));
        release.set_value();
        ASSERT_TRUE(VellTest::waitFor([&] { return fetched->load() != 0; }, std::chrono::seconds(20)));
        EXPECT_EQ(fetched->load(), 2);
        std::optional<int> after;
        ASSERT_TRUE(VellTest::waitFor([&] { return (after = onlyBackend(db, "alice", otherPid)).has_value(); }));
        EXPECT_NE(after, before);

        // The device keeps to the one session the call made: it logs in no second time.
        VellTest::spin(std::chrono::milliseconds(1500));
        EXPECT_EQ(onlyBackend(db, "alice", otherPid), after);
        EXPECT_TRUE(changeHeard("Note:after")) << "another device's change unheard on the connection the call made";
        device->stopListening();
    }
}
