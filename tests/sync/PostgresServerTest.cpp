// The sync server on a real PostgreSQL cluster, beyond the scenarios every transport runs: what
// its accounts can and can't reach even when they call the server's functions themselves, the
// change feed under writers that commit out of order, sharing, sign-in and TLS, and what the
// client refuses of what a server hands it.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <libpq-fe.h>

#include "PostgresServer.h"
#include "SyncSupport.h"
#include "TestSupport.h"
#include "platform/FileIO.h"
#include "sync/LocalStore.h"
#include "sync/PostgresChangeListener.h"
#include "sync/PostgresTransport.h"
#include "sync/PostgresWire.h"
#include "sync/SyncZone.h"
#include "syncserver/SyncServerSchema.h"
#include "syncserver/TlsCertificate.h"

namespace {

const QString kTripOfAlice = QStringLiteral("Trip|alice");
const QString kOwnTrip = QStringLiteral("Trip|__defaultOwner__");

SyncRecord note(const QString &name, const QString &zone, const QString &body,
                const std::optional<QString> &tag = std::nullopt)
{
    SyncRecord r(name, std::nullopt, {}, tag, std::nullopt, zone);
    r.set(QStringLiteral("body"), SyncValue::string(body));
    return r;
}

using PostgresTest::fetchAll;
using PostgresTest::sendOk;

// The kind of error a send gave the record, or none.
std::optional<SyncError::Kind> failure(const SyncSendResult &r, const QString &name, const QString &zone)
{
    const auto it = r.failed.constFind(SyncRef(name, zone));
    return it == r.failed.constEnd() ? std::nullopt : std::optional(it->kind());
}

QStringList names(const SyncFetchResult &r)
{
    QStringList out;
    for (const SyncRecord &rec : r.changed)
        out << rec.name + u'@' + rec.zone;
    out.sort();
    return out;
}

std::optional<SyncRecord> find(const SyncFetchResult &r, const QString &name)
{
    for (const SyncRecord &rec : r.changed)
        if (rec.name == name)
            return rec;
    return std::nullopt;
}

// One item through the server's send function, as any client of the account could call it.
QString rawSend(PgConnection &conn, const QJsonObject &save)
{
    const QByteArray saves = "[" + QJsonDocument(save).toJson(QJsonDocument::Compact) + "]";
    const PgResult r = conn.exec("SELECT outcome FROM tobu.send($1::jsonb, '[]'::jsonb)", {saves});
    EXPECT_TRUE(r.ok()) << r.error().message.toStdString();
    return r.ok() && r.rows() == 1 ? r.text(0, 0) : QString();
}

QJsonObject rawNote(const QString &zone, const QString &name, const QJsonObject &fields)
{
    return {{"z", zone}, {"n", name}, {"t", "Note"}, {"f", fields}};
}

class PostgresServer : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(db.ok()); }

    // alice shares her zone "Trip" with bob, who joins.
    void shareTripWithBob(bool canWrite)
    {
        ASSERT_TRUE(alice->share(kOwnTrip, "Trip plans").ok());
        ASSERT_TRUE(alice->invite(kOwnTrip, "bob", canWrite).ok());
        const auto joined = bob->accept({"alice", "Trip", {}, canWrite});
        ASSERT_TRUE(joined.ok()) << joined.error().description().toStdString();
        EXPECT_EQ(joined->first, kTripOfAlice);
        EXPECT_EQ(joined->second, "Trip plans");
        ASSERT_FALSE(alice->giveFolderKeys());
    }

    PostgresTest::Database db;
    std::unique_ptr<PostgresTransport> alice = db.transport("alice");
    std::unique_ptr<PostgresTransport> bob = db.transport("bob");
};

} // namespace

TEST_F(PostgresServer, MigrationsRunOnceInOrder)
{
    auto admin = db.admin();
    ASSERT_TRUE(admin);
    EXPECT_EQ(SyncServerSchema::version(*admin).valueOr(-1), SyncServerSchema::latestVersion());
    // Again: nothing left to do, nothing applied twice.
    EXPECT_EQ(SyncServerSchema::migrate(*admin).valueOr(-1), SyncServerSchema::latestVersion());
    const PgResult applied
        = admin->exec("SELECT string_agg(version::text, ',' ORDER BY version) FROM tobu_meta.migrations");
    ASSERT_TRUE(applied.ok());
    QStringList want;
    for (const auto &m : SyncServerSchema::migrations())
        want << QString::number(m.version);
    EXPECT_EQ(applied.text(0, 0), want.join(u','));
}

TEST_F(PostgresServer, AnAccountReachesNoTableAndNoOneElsesZone)
{
    ASSERT_EQ(sendOk(*alice, {note("Note:a", "", "alice's")}).saved.size(), 1);
    auto conn = db.connect("bob");
    ASSERT_TRUE(conn);
    for (const char *sql :
         {"SELECT * FROM tobu_data.records", "SELECT * FROM tobu_data.zones",
          "UPDATE tobu_data.members SET can_write = true",
          "INSERT INTO tobu_data.zones (owner, name) VALUES ('alice', 'x')", "SELECT tobu_data.readable_zones()",
          "SELECT * FROM tobu_meta.migrations",
          // Nobody learns another account's bell, nor rings one.
          "SELECT * FROM tobu_data.bells", "SELECT * FROM tobu_data.bell_secret", "SELECT tobu_data.bell_key(1, 0)",
          "SELECT tobu_relay.begin()", "SELECT tobu_relay.let_go('{1}', '{0}')"}) {
        SCOPED_TRACE(sql);
        const PgResult r = conn->exec(sql);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().sqlState, "42501") << r.error().message.toStdString();
    }
    // alice's main zone, named by bob: not a zone bob can see, so nothing is written there.
    EXPECT_EQ(rawSend(*conn, rawNote("VellZone|alice", "Note:a", {{"body", QJsonArray{"s", "bob's"}}})), "nozone");
    const auto refused = bob->send({note("Note:a", "VellZone|alice", "bob's")}, {});
    ASSERT_TRUE(refused.ok());
    EXPECT_EQ(failure(refused.value(), "Note:a", "VellZone|alice"), SyncError::Kind::zoneNotFound);
    // Sharing someone else's zone, or inviting into it, is the owner's alone.
    EXPECT_FALSE(conn->exec("SELECT tobu.invite('VellZone|alice', 'bob', true)").ok());
    std::optional<QByteArray> token;
    EXPECT_EQ(names(fetchAll(*alice, token)), QStringList{"Note:a@"});
}

TEST_F(PostgresServer, AReadOnlyMembersWritesAreRefusedByTheServer)
{
    shareTripWithBob(false);
    const auto saved = sendOk(*alice, {note("Note:t", kOwnTrip, "plan")});
    ASSERT_EQ(saved.saved.size(), 1);
    const QString tag = *saved.saved.first().changeTag;

    // Calling the server's function directly, with the right tag, changes nothing either.
    auto conn = db.connect("bob");
    ASSERT_TRUE(conn);
    QJsonObject save = rawNote(kTripOfAlice, "Note:t", {{"body", QJsonArray{"s", "bob's"}}});
    save.insert("g", tag);
    EXPECT_EQ(rawSend(*conn, save), "denied");
    const PgResult removed = conn->exec("SELECT outcome FROM tobu.send('[]'::jsonb, "
                                        "jsonb_build_array(jsonb_build_object('z', $1::text, 'n', 'Note:t')))",
                                        {kTripOfAlice.toUtf8()});
    ASSERT_TRUE(removed.ok());
    EXPECT_EQ(removed.text(0, 0), "denied");
    // Joining again doesn't raise the grant.
    EXPECT_TRUE(bob->accept({"alice", "Trip", {}, true}).ok());
    const auto sent = bob->send({note("Note:t", kTripOfAlice, "bob's", tag)}, {});
    ASSERT_TRUE(sent.ok());
    EXPECT_EQ(failure(sent.value(), "Note:t", kTripOfAlice), SyncError::Kind::permissionFailure);

    std::optional<QByteArray> token;
    const auto seen = fetchAll(*bob, token);
    ASSERT_TRUE(find(seen, "Note:t"));
    EXPECT_EQ(find(seen, "Note:t")->changeTag, tag);
    EXPECT_EQ((*find(seen, "Note:t"))["body"], SyncValue::string("plan"));
    ASSERT_TRUE(find(seen, "cloudkit.zoneshare"));
    EXPECT_EQ((*find(seen, "cloudkit.zoneshare"))["permission"], SyncValue::string("readOnly"));
}

TEST_F(PostgresServer, TheServerStampsTheAuthor)
{
    shareTripWithBob(true);
    // Through the transport and through the function itself, bob claims to be alice.
    SyncRecord forged = note("Note:1", kTripOfAlice, "one");
    forged.set("_by", SyncValue::string("alice"));
    const auto sent = sendOk(*bob, {forged});
    ASSERT_EQ(sent.saved.size(), 1);
    EXPECT_EQ(sent.saved.first()["_by"], SyncValue::string(SyncZone::currentOwner));
    auto conn = db.connect("bob");
    ASSERT_TRUE(conn);
    EXPECT_EQ(
        rawSend(*conn,
                rawNote(kTripOfAlice, "Note:2", {{"_by", QJsonArray{"s", "alice"}}, {"by", QJsonArray{"s", "alice"}}})),
        "saved");

    std::optional<QByteArray> token;
    const auto seen = fetchAll(*alice, token);
    for (const char *name : {"Note:1", "Note:2"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(find(seen, name));
        EXPECT_EQ((*find(seen, name))["_by"], SyncValue::string("bob"));
    }
    // A field of another name is only a field.
    EXPECT_EQ((*find(seen, "Note:2"))["by"], SyncValue::string("alice"));
}

TEST_F(PostgresServer, ARemovedMemberSeesTheZoneGoAndReadsNothingMore)
{
    shareTripWithBob(true);
    ASSERT_EQ(sendOk(*alice, {note("Note:t", kOwnTrip, "plan")}).saved.size(), 1);
    std::optional<QByteArray> token;
    EXPECT_EQ(names(fetchAll(*bob, token)), (QStringList{"Note:t@Trip|alice", "cloudkit.zoneshare@Trip|alice"}));

    ASSERT_TRUE(alice->removeMember(kOwnTrip, "bob").ok());
    ASSERT_EQ(sendOk(*alice, {note("Note:u", kOwnTrip, "after")}).saved.size(), 1);
    const auto after = fetchAll(*bob, token);
    EXPECT_EQ(after.removedZones, QStringList{kTripOfAlice});
    EXPECT_TRUE(after.changed.isEmpty());
    // Once only; and from scratch nothing of it is left.
    EXPECT_TRUE(fetchAll(*bob, token).removedZones.isEmpty());
    std::optional<QByteArray> fresh;
    EXPECT_TRUE(fetchAll(*bob, fresh).changed.isEmpty());

    auto conn = db.connect("bob");
    ASSERT_TRUE(conn);
    EXPECT_EQ(rawSend(*conn, rawNote(kTripOfAlice, "Note:v", {})), "nozone");
    const auto share = bob->existingShare(kTripOfAlice);
    ASSERT_TRUE(share.ok());
    EXPECT_FALSE(share->has_value());
    // Nor can bob join again on his own.
    EXPECT_FALSE(bob->accept({"alice", "Trip", {}, true}).ok());
}

// Two writers take change numbers in one order and commit in the other: the feed must not hand
// out the later number and then step over the earlier one.
TEST_F(PostgresServer, TheFeedNeverSkipsAChangeThatCommitsLaterWithALowerNumber)
{
    shareTripWithBob(true);
    std::optional<QByteArray> token;
    fetchAll(*alice, token);

    auto slow = db.connect("bob");
    auto other = db.connect("bob");
    ASSERT_TRUE(slow && other);
    ASSERT_TRUE(slow->exec("BEGIN").ok());
    ASSERT_EQ(rawSend(*slow, rawNote(kTripOfAlice, "Note:early", {})), "saved"); // the lower number
    // Another zone: no lock in common, so it commits first with the higher number.
    ASSERT_EQ(sendOk(*alice, {note("Note:late", "", "x")}).saved.size(), 1);
    EXPECT_EQ(names(fetchAll(*alice, token)), QStringList{"Note:late@"});

    // The same zone: the second writer waits for the first.
    const QByteArray saves = R"([{"z":"Trip|alice","n":"Note:same","t":"Note","f":{}}])";
    const char *values[] = {saves.constData()};
    ASSERT_EQ(PQsendQueryParams(other->handle(), "SELECT outcome FROM tobu.send($1::jsonb, '[]'::jsonb)", 1, nullptr,
                                values, nullptr, nullptr, 0),
              1);
    auto admin = db.admin();
    ASSERT_TRUE(VellTest::waitFor([&] {
        const PgResult r = admin->exec("SELECT count(*) FROM pg_stat_activity WHERE wait_event_type = 'Lock'"
                                       " AND datname = current_database()");
        return r.ok() && r.text(0, 0) != "0";
    }));
    EXPECT_TRUE(fetchAll(*alice, token).changed.isEmpty());

    ASSERT_TRUE(slow->exec("COMMIT").ok());
    PGresult *waited = PQgetResult(other->handle());
    EXPECT_EQ(PQresultStatus(waited), PGRES_TUPLES_OK);
    PQclear(waited);
    while (PGresult *rest = PQgetResult(other->handle()))
        PQclear(rest);
    EXPECT_EQ(names(fetchAll(*alice, token)), (QStringList{"Note:early@" + kOwnTrip, "Note:same@" + kOwnTrip}));
}

TEST_F(PostgresServer, TheFourShareOperationsAndTheShareRecord)
{
    // Only a folder zone of one's own can be shared.
    EXPECT_EQ(alice->share("", "x").error().kind(), SyncError::Kind::permissionFailure);
    EXPECT_EQ(alice->share("Trip|bob", "x").error().kind(), SyncError::Kind::permissionFailure);
    // No zone, or a zone without a share: none, and ending it is no error.
    ASSERT_TRUE(alice->existingShare(kOwnTrip).ok());
    EXPECT_FALSE(alice->existingShare(kOwnTrip)->has_value());
    EXPECT_EQ(alice->endShare(kOwnTrip), std::nullopt);

    const auto made = alice->share(kOwnTrip, "Trip plans");
    ASSERT_TRUE(made.ok());
    EXPECT_EQ(made->zone, kOwnTrip);
    // Sharing again answers the share as it is, with its old title.
    EXPECT_EQ(alice->share(kOwnTrip, "Another title")->title, "Trip plans");
    ASSERT_TRUE(alice->invite(kOwnTrip, "bob", true).ok());
    ASSERT_TRUE(alice->invite(kOwnTrip, "carol", false).ok());
    EXPECT_FALSE(alice->invite(kOwnTrip, "nobody-here", false).ok());
    EXPECT_FALSE(alice->invite(kOwnTrip, "alice", false).ok());

    const auto offered = bob->invitations();
    ASSERT_TRUE(offered.ok());
    ASSERT_EQ(offered->size(), 1);
    EXPECT_EQ(offered->first(), (PostgresInvitation{"alice", "Trip", "Trip plans", true}));
    ASSERT_TRUE(bob->accept(offered->first()).ok());
    EXPECT_TRUE(bob->invitations()->isEmpty());

    // As bob sees it: carol is invited, not joined, so not among the participants.
    const auto seen = bob->existingShare(kTripOfAlice);
    ASSERT_TRUE(seen.ok() && seen->has_value());
    const SyncRecord record = PostgresTransport::shareRecord(*seen.value());
    EXPECT_EQ(record.name, "cloudkit.zoneshare");
    EXPECT_EQ(record.type, "Share");
    EXPECT_EQ(record.zone, kTripOfAlice);
    EXPECT_TRUE(record.changeTag.has_value());
    const SyncRecord::Fields want = {{"people", SyncValue::string("alice\talice\nbob\tbob\ncarol\tcarol")},
                                     {"me", SyncValue::string("bob")},
                                     {"myName", SyncValue::string("bob")},
                                     {"title", SyncValue::string("Trip plans")},
                                     {"permission", SyncValue::string("readWrite")},
                                     {"participants", SyncValue::string("alice")}};
    EXPECT_EQ(record.fields, want);
    // The same record comes with the fetched changes.
    std::optional<QByteArray> token;
    const auto fetched = find(fetchAll(*bob, token), "cloudkit.zoneshare");
    ASSERT_TRUE(fetched);
    EXPECT_EQ(fetched->fields, want);

    // A member leaves; the owner ends the share for everyone left.
    EXPECT_EQ(bob->endShare(kTripOfAlice), std::nullopt);
    EXPECT_EQ(fetchAll(*bob, token).removedZones, QStringList{kTripOfAlice});
    EXPECT_EQ(alice->endShare(kOwnTrip), std::nullopt);
    EXPECT_FALSE(alice->existingShare(kOwnTrip)->has_value());
    auto carol = db.transport("carol");
    EXPECT_TRUE(carol->invitations()->isEmpty());
}

TEST_F(PostgresServer, SignInFailuresAndAnAbsentServer)
{
    std::vector<PostgresTransport::Event> events;
    alice->onEvent = [&](PostgresTransport::Event e) {
        events.push_back(e);
    };
    EXPECT_EQ(alice->accountStatus(), PostgresTransport::AccountStatus::available);

    // The password changes on the server: the account is signed out, and back in with the new one.
    auto admin = db.admin();
    ASSERT_TRUE(admin->exec("ALTER ROLE alice PASSWORD 'changed-for-this-test'").ok());
    alice->resetEngineKeepingState();
    const auto refused = alice->fetchChanges(std::nullopt);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind(), SyncError::Kind::notAuthenticated);
    EXPECT_EQ(alice->accountStatus(), PostgresTransport::AccountStatus::noAccount);
    EXPECT_EQ(events, std::vector{PostgresTransport::Event::accountSignedOut});
    const QByteArray restore = "ALTER ROLE alice PASSWORD "
        + admin->quoteLiteral(admin->passwordVerifier(PostgresTest::password("alice"), "alice").value_or(""));
    ASSERT_TRUE(admin->exec(restore.constData()).ok());
    EXPECT_TRUE(alice->fetchChanges(std::nullopt).ok());
    EXPECT_EQ(events,
              (std::vector{PostgresTransport::Event::accountSignedOut, PostgresTransport::Event::accountSignedIn}));

    // No password kept for the account.
    MemoryKeyStore empty;
    PostgresTransport nokey(nullptr, db.address("carol"), &empty);
    EXPECT_EQ(nokey.fetchChanges(std::nullopt).error().kind(), SyncError::Kind::notAuthenticated);

    // No server there at all.
    SyncServerAddress nowhere = db.address("alice");
    nowhere.host = VellTest::homeRoot();
    PostgresTransport absent(nullptr, nowhere, db.keys().get());
    EXPECT_EQ(absent.send({note("Note:x", "", "x")}, {}).error().kind(), SyncError::Kind::networkUnavailable);
    EXPECT_EQ(absent.accountStatus(), PostgresTransport::AccountStatus::temporarilyUnavailable);
}

// The server's administrator takes an account away while its devices are connected: the open
// session keeps running but may call nothing any more. The device is signed out once, at the
// first call that finds out, and every later call is refused the way a login of an account the
// server doesn't know is refused.
TEST_F(PostgresServer, AnAccountTakenAwayWhileConnectedIsSignedOutOnce)
{
    const struct
    {
        const char *takeAway;
        const char *why;
    } cases[] = {
        {"DROP ROLE %1", "the account removed"},
        {"REVOKE tobu_users FROM %1", "the account taken out of the sync server's accounts"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        const QString name = db.addAccount();
        ASSERT_FALSE(name.isEmpty());
        auto gone = db.transport(name);
        std::vector<PostgresTransport::Event> events;
        gone->onEvent = [&](PostgresTransport::Event e) {
            events.push_back(e);
        };
        sendOk(*gone, {note("Note:kept", "", "kept")});
        ASSERT_TRUE(gone->fetchChanges(std::nullopt).ok());

        auto admin = db.admin();
        const QByteArray role = admin->quoteIdentifier(name.toUtf8());
        ASSERT_TRUE(
            admin->exec(QString::fromLatin1(c.takeAway).arg(QString::fromUtf8(role)).toUtf8().constData()).ok());

        const auto first = gone->fetchChanges(std::nullopt);
        ASSERT_FALSE(first.ok());
        EXPECT_EQ(first.error().kind(), SyncError::Kind::notAuthenticated);
        EXPECT_EQ(events, std::vector{PostgresTransport::Event::accountSignedOut});
        const auto later = gone->send({note("Note:later", "", "later")}, {});
        ASSERT_FALSE(later.ok());
        EXPECT_EQ(later.error().kind(), SyncError::Kind::notAuthenticated);
        EXPECT_EQ(gone->accountStatus(), PostgresTransport::AccountStatus::noAccount);
        EXPECT_EQ(events, std::vector{PostgresTransport::Event::accountSignedOut}) << "signed out once";
    }
}

TEST_F(PostgresServer, TlsChecksTheServersCertificate)
{
    const QString root = PostgresTest::cluster()->certificateFile();
    SyncServerAddress tls = db.tlsAddress("alice", root);
    db.keys()->put(SyncServerAddress::keyStoreService, tls.keyStoreAccount(), false, PostgresTest::password("alice"));
    PostgresTransport trusted(nullptr, tls, db.keys().get());
    ASSERT_TRUE(trusted.send({note("Note:x", "", "over TLS")}, {}).ok());

    // The same server, and a root that never signed its certificate.
    const auto stranger = TlsCertificate::selfSigned({"localhost"}, {"127.0.0.1"}, 1);
    ASSERT_TRUE(stranger.ok());
    const QString strangerFile = VellTest::homeRoot() + "/stranger.crt";
    VellTest::writeFile(strangerFile, stranger->certificate);
    tls.rootCertificate = strangerFile;
    PostgresTransport untrusted(nullptr, tls, db.keys().get());
    const auto refused = untrusted.fetchChanges(std::nullopt);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind(), SyncError::Kind::other);
    EXPECT_TRUE(refused.error().message().contains("certificate")) << refused.error().message().toStdString();
}

TEST_F(PostgresServer, WhatTheServerHandsOutIsBoundedOnTheClient)
{
    auto conn = db.connect("alice");
    ASSERT_TRUE(conn);
    ASSERT_TRUE(conn->exec("SELECT tobu.ensure_zones(ARRAY['VellZone'])").ok());
    const QJsonArray escaping{"s", "../../outside.md"};
    ASSERT_EQ(rawSend(*conn, rawNote("", "Note:up", {{"relPath", escaping}})), "saved");
    ASSERT_EQ(rawSend(*conn, rawNote("", "SharedFolder:abs", {{"mount", QJsonArray{"s", "/etc"}}})), "saved");
    ASSERT_EQ(rawSend(*conn, rawNote("", QStringLiteral("Note:\u0001bell"), {})), "saved");
    ASSERT_EQ(rawSend(*conn, rawNote("", "Note:fine", {{"relPath", QJsonArray{"s", "Trip/plan.md"}}})), "saved");
    // The server keeps a name within its bounds itself.
    const PgResult long_ = conn->exec("SELECT outcome FROM tobu.send(jsonb_build_array(jsonb_build_object("
                                      "'z', '', 'n', repeat('n', 1025), 't', 'Note', 'f', '{}'::jsonb)), '[]')");
    EXPECT_FALSE(long_.ok());

    // alice's other device takes only what stays inside its folders.
    auto device = db.transport("alice");
    std::optional<QByteArray> token;
    EXPECT_EQ(names(fetchAll(*device, token)), QStringList{"Note:fine@"});

    // Zones the server says are gone come back as the token named them: only zone strings pass.
    QJsonObject state = QJsonDocument::fromJson(token.value_or("")).object();
    QJsonObject own = state["privateState"].toObject();
    QJsonObject zones = own["zones"].toObject();
    zones.insert("999998", QJsonArray{1, "../../outside"});
    zones.insert("999999", QJsonArray{1, "Gone|bob"});
    own.insert("zones", zones);
    state.insert("privateState", own);
    const auto gone = device->fetchChanges(QJsonDocument(state).toJson());
    ASSERT_TRUE(gone.ok());
    EXPECT_EQ(gone->removedZones, QStringList{"Gone|bob"});
}

TEST(PostgresWire, PathsStayInsideTheirFolder)
{
    const std::pair<const char *, bool> cases[] = {
        {"Trip/plan.md", true}, {"a", true},    {"../x", false}, {"a/../../x", false}, {"/etc/passwd", false},
        {"a//b", false},        {"./a", false}, {"", false},     {"a/\nb", false},
    };
    for (const auto &[path, inside] : cases)
        EXPECT_EQ(PostgresWire::staysInside(QString::fromUtf8(path)), inside) << path;
    EXPECT_FALSE(PostgresWire::staysInside(QString(300, u'a')));
    EXPECT_FALSE(PostgresWire::staysInside(QString(5000, u'a')));
}

TEST(PostgresWire, FieldsKeepTheirKindsBothWays)
{
    const SyncRecord::Fields fields = {
        {"s", SyncValue::string("text \"quoted\" \u00e9")},
        {"i", SyncValue::int_(-9007199254740993)},
        {"d", SyncValue::double_(0.1)},
        {"one", SyncValue::double_(1.0)},
        {"inf", SyncValue::double_(-INFINITY)},
        {"b", SyncValue::bool_(true)},
        {"t", SyncValue::date(SyncTest::at(1'700'000'000).addMSecs(123))},
        {"x", SyncValue::data(QByteArray("\0\1\2\xff", 4))},
    };
    const QByteArray wire = QJsonDocument(PostgresWire::fields(fields)).toJson();
    EXPECT_EQ(PostgresWire::fields(wire).valueOr({}), fields);
    for (const char *bad : {"[]", R"({"a":["i","1.5"]})", R"({"a":["b","true"]})", R"({"a":["q","1"]})",
                            R"({"a":["x","***"]})", R"({"a":["s"]})", R"({"":["s","x"]})"})
        EXPECT_FALSE(PostgresWire::fields(QByteArray(bad)).ok()) << bad;
}

TEST_F(PostgresServer, FieldsComeBackFromTheServerAsTheyWent)
{
    SyncRecord r("Note:kinds", std::nullopt, {}, std::nullopt, std::nullopt, QString());
    r.fields = {
        {"s", SyncValue::string("text")},
        {"i", SyncValue::int_(std::numeric_limits<qint64>::min())},
        {"d", SyncValue::double_(2.5e-300)},
        {"one", SyncValue::double_(1.0)},
        {"nan", SyncValue::double_(std::nan(""))},
        {"b", SyncValue::bool_(false)},
        {"t", SyncValue::date(SyncTest::at(-86'400).addMSecs(7))},
        {"x", SyncValue::data(QByteArray(1000, '\0'))},
    };
    ASSERT_EQ(sendOk(*alice, {r}).saved.size(), 1);
    auto device = db.transport("alice");
    std::optional<QByteArray> token;
    const auto got = find(fetchAll(*device, token), "Note:kinds");
    ASSERT_TRUE(got);
    for (auto it = r.fields.constBegin(); it != r.fields.constEnd(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        const auto back = (*got)[it.key()];
        ASSERT_TRUE(back);
        if (it.key() == "nan")
            EXPECT_TRUE(std::isnan(std::get<double>(back->payload())));
        else
            EXPECT_EQ(*back, it.value());
    }
}

// Fields the server can't read refuse the whole send, saying which field, and store nothing.
TEST_F(PostgresServer, FieldsTheServerCantReadRefuseTheSend)
{
    auto conn = db.connect("alice");
    ASSERT_TRUE(conn);
    ASSERT_TRUE(conn->exec("SELECT tobu.ensure_zones(ARRAY['VellZone'])").ok());
    const struct
    {
        const char *why;
        QJsonValue value;
        const char *state;
        const char *says;
    } cases[] = {
        {"an unknown kind", QJsonArray{"q", "1"}, "TB005", "field bad has the unknown kind q"},
        {"no value", QJsonArray{"s"}, "TB005", "field bad has no value"},
        {"not a pair", QJsonValue("text"), "TB005", "field bad has no value"},
        {"a number that isn't one", QJsonArray{"i", "many"}, "22P02", "many"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        const QJsonObject save = rawNote("", "Note:bad", {{"good", QJsonArray{"s", "fine"}}, {"bad", c.value}});
        const PgResult r = conn->exec("SELECT outcome FROM tobu.send($1::jsonb, '[]'::jsonb)",
                                      {"[" + QJsonDocument(save).toJson(QJsonDocument::Compact) + "]"});
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().sqlState, QLatin1String(c.state));
        EXPECT_TRUE(r.error().message.contains(QLatin1String(c.says))) << r.error().message.toStdString();
    }
    std::optional<QByteArray> token;
    EXPECT_TRUE(fetchAll(*alice, token).changed.isEmpty());
}

TEST_F(PostgresServer, AnotherDevicesSaveIsHeardAndTheZoneMarkIsKept)
{
    auto store = SyncTest::memoryStore();
    ASSERT_TRUE(store);
    PostgresTransport device(store, db.address("alice"), db.keys().get());
    int heard = 0;
    device.onEvent = [&](PostgresTransport::Event e) {
        heard += e == PostgresTransport::Event::remoteChangesAvailable;
    };
    device.startListening();
    ASSERT_TRUE(VellTest::waitFor([&] { return device.isListening(); }));
    ASSERT_EQ(sendOk(*alice, {note("Note:1", "", "x")}).saved.size(), 1);
    EXPECT_TRUE(VellTest::waitFor([&] { return heard > 0; }));
    device.stopListening();

    // The mark that the main zone exists is kept in the store, and goes when the engine resets.
    EXPECT_FALSE(device.zoneReady());
    ASSERT_EQ(sendOk(device, {note("Note:2", "", "y")}).saved.size(), 1);
    EXPECT_TRUE(device.zoneReady());
    EXPECT_TRUE(store->stateBlob("ckZoneReady").valueOr(std::nullopt).has_value());
    EXPECT_TRUE(PostgresTransport(store, db.address("alice"), db.keys().get()).zoneReady());
    device.resetEngine();
    EXPECT_FALSE(store->stateBlob("ckZoneReady").valueOr(std::nullopt).has_value());
}

TEST(PostgresChangeListener, PollsWhileItCantListen)
{
    // A socket folder where no server runs.
    PostgresChangeListener listener([] {
        return PgParams{{"host", VellTest::homeRoot().toUtf8()}, {"port", "1"}, {"dbname", "x"}, {"user", "x"}};
    });
    listener.setPollInterval(std::chrono::milliseconds(20));
    int polls = 0;
    QObject::connect(&listener, &PostgresChangeListener::changed, [&] { ++polls; });
    listener.start();
    EXPECT_TRUE(VellTest::waitFor([&] { return polls >= 2; }));
    EXPECT_FALSE(listener.isListening());
}

TEST_F(PostgresServer, AnotherAccountsTokenStartsOverAndAGoneMainZoneIsReported)
{
    ASSERT_EQ(sendOk(*alice, {note("Note:a", "", "alice's")}).saved.size(), 1);
    ASSERT_EQ(sendOk(*bob, {note("Note:b", "", "bob's")}).saved.size(), 1);
    std::optional<QByteArray> token;
    fetchAll(*alice, token);

    // alice's token, given to bob's transport (one device's database signed in anew as bob).
    std::vector<PostgresTransport::Event> events;
    bob->onEvent = [&](PostgresTransport::Event e) {
        events.push_back(e);
    };
    const auto switched = bob->fetchChanges(token);
    ASSERT_TRUE(switched.ok());
    EXPECT_EQ(events, std::vector{PostgresTransport::Event::accountSwitched});
    EXPECT_EQ(names(switched.value()), QStringList{"Note:b@"});

    // An administrator deletes alice's main zone: her next fetch says so, and her next send makes
    // it again.
    alice->onEvent = [&](PostgresTransport::Event e) {
        events.push_back(e);
    };
    events.clear();
    ASSERT_TRUE(alice->zoneReady());
    auto admin = db.admin();
    ASSERT_TRUE(admin->exec("DELETE FROM tobu_data.zones WHERE owner = 'alice' AND name = 'VellZone'").ok());
    const auto gone = alice->fetchChanges(token);
    ASSERT_TRUE(gone.ok());
    EXPECT_EQ(events, std::vector{PostgresTransport::Event::zoneDeleted});
    EXPECT_FALSE(alice->zoneReady());
    EXPECT_EQ(sendOk(*alice, {note("Note:a", "", "again")}).saved.size(), 1);
    EXPECT_TRUE(alice->zoneReady());
}

// A server that agrees to TLS and then hangs up is a network failure, not an untrusted one.
TEST(PostgresTransportErrors, AConnectionBrokenDuringTlsIsUnreachable)
{
    QProcess dropper;
    dropper.start("python3",
                  {"-c",
                   "import socket\n"
                   "s = socket.socket(); s.bind(('127.0.0.1', 0)); s.listen(1)\n"
                   "print(s.getsockname()[1], flush=True)\n"
                   "c, _ = s.accept(); c.recv(8); c.sendall(b'S'); c.close()\n"});
    ASSERT_TRUE(dropper.waitForReadyRead(10000));
    SyncServerAddress address;
    address.host = "localhost";
    address.port = dropper.readLine().trimmed().toInt();
    address.account = "alice";
    MemoryKeyStore keys;
    PostgresTransport transport(nullptr, address, &keys);
    const auto failed = transport.fetchChanges(std::nullopt);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().kind(), SyncError::Kind::networkUnavailable) << failed.error().description().toStdString();
    dropper.waitForFinished(10000);
}

TEST(PostgresServerSize, AServerIsBroughtToItsSizeAtEachStart)
{
    SyncServerCluster *running = PostgresTest::cluster();
    ASSERT_TRUE(running);
    const auto setting = [&](const char *name) {
        PgError error;
        auto admin = running->connectAdmin(QStringLiteral("postgres"), &error);
        const PgResult r = admin ? admin->exec((QByteArray("SHOW ") + name).constData()) : PgResult(error);
        return r.ok() ? r.text(0, 0) : r.error().message;
    };
    EXPECT_EQ(setting("max_connections"),
              QString::number(SyncServerCluster::connectionLimit(SyncServerCluster::defaultDevices)));
    // A session through the socket has no TCP settings of its own: the file says what TCP ones get.
    {
        PgError error;
        auto admin = running->connectAdmin(QStringLiteral("postgres"), &error);
        ASSERT_TRUE(admin);
        const PgResult idle
            = admin->exec("SELECT setting FROM pg_file_settings WHERE name = 'tcp_keepalives_idle' AND applied");
        ASSERT_TRUE(idle.ok() && idle.rows() == 1);
        EXPECT_EQ(idle.text(0, 0), "60");
    }

    // A server as they were made before they were sized: PostgreSQL's 100 connections, for 49
    // devices of two connections each.
    SyncServerCluster::Setup earlier = running->setup();
    earlier.devices = 0;
    ASSERT_TRUE(running->stop().ok());
    SyncServerCluster before(earlier);
    ASSERT_TRUE(before.start().ok());
    EXPECT_EQ(setting("max_connections"), "100");
    ASSERT_TRUE(before.stop().ok());
    ASSERT_TRUE(running->start().ok());
    EXPECT_EQ(setting("max_connections"), "1100");
}
