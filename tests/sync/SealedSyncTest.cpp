// What notes say, sealed before it reaches a real PostgreSQL sync server: what the cluster's
// superuser finds in its tables, a second computer that joins with the recovery key, sharing with
// its key changes and fingerprints, values moved on the server, records written in the clear
// before sealing, sealed values of a later format, and pictures named with a key of their zone
// (by every device and member alike, and renamed where they went up under plain names).
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "PostgresServer.h"
#include "TestSupport.h"
#include "platform/MemoryKeyStore.h"
#include "sync/LocalStore.h"
#include "sync/PostgresTransport.h"
#include "sync/PostgresWire.h"
#include "sync/SealedFields.h"
#include "sync/SyncCrypto.h"
#include "sync/SyncEngine.h"
#include "sync/SyncKeys.h"
#include "sync/SyncRecordName.h"
#include "sync/SyncZone.h"
#include "syncserver/SyncServerAccounts.h"

namespace {

const QString kOwnFolder = QStringLiteral("Trip|__defaultOwner__");
const QString kAlicesFolder = QStringLiteral("Trip|alice");

SyncRecord sealedNote(const QString &name, const QString &zone, const QString &title, const QString &body,
                      const std::optional<QString> &tag = std::nullopt)
{
    SyncRecord r(name, QStringLiteral("Note"), {}, tag, std::nullopt, zone);
    r.set(QStringLiteral("title"), SyncValue::string(title));
    r.set(QStringLiteral("body"), SyncValue::string(body));
    r.set(QStringLiteral("relPath"), SyncValue::string(title + QStringLiteral(".md")));
    r.set(QStringLiteral("contentHash"), SyncValue::string(QString::fromLatin1(body.toUtf8().toHex())));
    r.set(QStringLiteral("isTrashed"), SyncValue::bool_(false));
    return r;
}

using PostgresTest::fetchAll;
using PostgresTest::sendOk;

std::optional<SyncRecord> findRecord(const SyncFetchResult &r, const QString &name)
{
    for (const SyncRecord &rec : r.changed)
        if (rec.name == name)
            return rec;
    return std::nullopt;
}

// Every row of every table of the sync database, as text, read by the cluster's superuser (who
// is above row-level security): bytes show as hex.
QString everyRow(PgConnection &admin)
{
    const PgResult tables = admin.exec("SELECT quote_ident(n.nspname) || '.' || quote_ident(c.relname)"
                                       "  FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace"
                                       " WHERE c.relkind IN ('r', 'p', 'm')"
                                       "   AND n.nspname NOT IN ('pg_catalog', 'information_schema', 'pg_toast')");
    EXPECT_TRUE(tables.ok());
    EXPECT_GE(tables.rows(), 7);
    QString all;
    for (int i = 0; i < tables.rows(); ++i) {
        const QByteArray sql
            = "SELECT coalesce(string_agg(t::text, E'\\n'), '') FROM " + tables.raw(i, 0).toByteArray() + " t";
        const PgResult rows = admin.exec(sql.constData());
        EXPECT_TRUE(rows.ok()) << rows.error().message.toStdString();
        if (rows.ok())
            all += rows.text(0, 0) + u'\n';
    }
    return all;
}

// The words of a note, and their UTF-8 bytes as hex, none of which may be on the server.
void expectNoneOf(const QString &haystack, const QStringList &words)
{
    for (const QString &w : words) {
        SCOPED_TRACE(w.toStdString());
        EXPECT_FALSE(haystack.contains(w, Qt::CaseInsensitive));
        EXPECT_FALSE(haystack.contains(QString::fromLatin1(w.toUtf8().toHex()), Qt::CaseInsensitive));
    }
}

QByteArray storedFields(PgConnection &admin, const QString &name)
{
    const PgResult r
        = admin.exec("SELECT tobu_data.fields_to_wire(fields) FROM tobu_data.records WHERE name = $1", {name.toUtf8()});
    EXPECT_TRUE(r.ok() && r.rows() == 1);
    return r.ok() && r.rows() == 1 ? r.raw(0, 0).toByteArray() : QByteArray();
}

QString rawSave(PgConnection &conn, const QJsonObject &save)
{
    const QByteArray saves = "[" + QJsonDocument(save).toJson(QJsonDocument::Compact) + "]";
    const PgResult r = conn.exec("SELECT outcome FROM tobu.send($1::jsonb, '[]'::jsonb)", {saves});
    EXPECT_TRUE(r.ok()) << r.error().message.toStdString();
    return r.ok() && r.rows() == 1 ? r.text(0, 0) : QString();
}

class SealedSync : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(db.ok()); }

    // A computer of its own: a keyring that holds only the account's server password.
    std::unique_ptr<PostgresTransport> otherComputer(const QString &account, std::shared_ptr<MemoryKeyStore> &keys)
    {
        keys = std::make_shared<MemoryKeyStore>();
        keys->put(SyncServerAddress::keyStoreService, db.address(account).keyStoreAccount(), false,
                  PostgresTest::password(account));
        return std::make_unique<PostgresTransport>(nullptr, db.address(account), keys.get());
    }

    void shareTripWithBob(bool canWrite)
    {
        ASSERT_TRUE(alice->share(kOwnFolder, "Trip plans").ok());
        ASSERT_TRUE(alice->invite(kOwnFolder, "bob", canWrite).ok());
        ASSERT_TRUE(bob->accept({"alice", "Trip", {}, canWrite}).ok());
        ASSERT_FALSE(alice->giveFolderKeys());
    }

    PostgresTest::Database db;
    std::unique_ptr<PostgresTransport> alice = db.transport("alice");
    std::unique_ptr<PostgresTransport> bob = db.transport("bob");
};

} // namespace

TEST(SyncCrypto, RecoveryKeysFingerprintsAndSealedValues)
{
    const QByteArray key = SyncCrypto::randomKey();
    const QString text = SyncCrypto::recoveryText(key);
    EXPECT_EQ(text.size(), 14 * 4 + 13);
    EXPECT_EQ(SyncCrypto::recoveryKey(text), key);
    // Typed as people type: lower case, spaces for dashes.
    EXPECT_EQ(SyncCrypto::recoveryKey(text.toLower().replace(u'-', u' ')), key);
    QString mistyped = text;
    mistyped[5] = mistyped[5] == u'A' ? u'B' : u'A';
    EXPECT_FALSE(SyncCrypto::recoveryKey(mistyped));
    EXPECT_FALSE(SyncCrypto::recoveryKey(text.left(text.size() - 1)));
    EXPECT_FALSE(SyncCrypto::recoveryKey(text + u'A'));

    const auto pair = SyncCrypto::makeKeyPair();
    EXPECT_TRUE(SyncCrypto::matches(pair));
    EXPECT_FALSE(SyncCrypto::matches({pair.publicKey, SyncCrypto::makeKeyPair().secretKey}));
    EXPECT_EQ(SyncCrypto::fingerprint(pair.publicKey).size(), 19);
    EXPECT_NE(SyncCrypto::fingerprint(pair.publicKey), SyncCrypto::fingerprint(SyncCrypto::makeKeyPair().publicKey));
    EXPECT_EQ(SyncCrypto::openSealed(pair, SyncCrypto::sealTo(pair.publicKey, "zone key")), "zone key");

    // The same text sealed twice is stored differently; neither opens for another field.
    const QByteArray a = SyncCrypto::seal(key, "same", "ad");
    EXPECT_NE(a, SyncCrypto::seal(key, "same", "ad"));
    EXPECT_EQ(SyncCrypto::open(key, a, "ad"), "same");
    EXPECT_FALSE(SyncCrypto::open(key, a, "ad2"));
    EXPECT_FALSE(SyncCrypto::open(SyncCrypto::randomKey(), a, "ad"));
}

TEST(SealedFields, AValueOpensOnlyInItsZoneRecordAndField)
{
    const QByteArray key = SyncCrypto::randomKey();
    const auto keyFor = [&key](quint32 g) {
        return g == 3 ? std::optional(key) : std::nullopt;
    };
    SyncRecord r = sealedNote("Note:1", "", "Groceries", "milk and honey");
    r.set("file", SyncValue::data("\x89PNG"));
    const QJsonObject wire = SealedFields::wire(r, "VellZone|alice", 3, key);
    for (const char *plain : {"isTrashed"})
        EXPECT_NE(wire.value(plain).toArray().at(0).toString(), "e");
    for (const char *sealed : {"title", "body", "relPath", "contentHash", "file"})
        EXPECT_EQ(wire.value(sealed).toArray().at(0).toString(), "e") << sealed;
    const QByteArray json = QJsonDocument(wire).toJson(QJsonDocument::Compact);
    EXPECT_FALSE(json.contains("milk"));
    // Nothing plain but what the server gives, which never goes up: still one JSON object.
    SyncRecord bare(QStringLiteral("Note:2"), QStringLiteral("Note"), {}, std::nullopt, std::nullopt, QString());
    bare.set("_by", SyncValue::string("alice"));
    bare.set("body", SyncValue::string("only this"));
    const QJsonDocument bareWire = QJsonDocument::fromJson(SealedFields::wireJson(bare, "VellZone|alice", 3, key));
    ASSERT_TRUE(bareWire.isObject());
    EXPECT_EQ(bareWire.object().keys(), QStringList{"body"});

    const auto opened = SealedFields::open(json, "Note", "VellZone|alice", "Note:1", keyFor);
    ASSERT_EQ(opened.problem, SealedFields::Opened::Problem::none);
    EXPECT_EQ(opened.fields, r.fields);

    using Problem = SealedFields::Opened::Problem;
    struct Row
    {
        const char *name;
        QByteArray json;
        QString zone;
        QString record;
        Problem problem;
    };
    QJsonObject swapped = wire;
    swapped.insert("title", wire.value("body"));
    QJsonObject plain = wire;
    plain.insert("body", QJsonArray{"s", "in the clear"});
    QJsonObject later = wire;
    later.insert("body", QJsonArray{"e", QString::fromLatin1(QByteArray("\x02\0\0\0\x03xyz", 8).toBase64())});
    const auto text = [](const QJsonObject &o) {
        return QJsonDocument(o).toJson(QJsonDocument::Compact);
    };
    const Row rows[] = {
        {"another record", json, "VellZone|alice", "Note:2", Problem::unopenable},
        {"another zone", json, "Trip|alice", "Note:1", Problem::unopenable},
        {"another field", text(swapped), "VellZone|alice", "Note:1", Problem::unopenable},
        {"in the clear", text(plain), "VellZone|alice", "Note:1", Problem::plain},
        {"a later format", text(later), "VellZone|alice", "Note:1", Problem::newer},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const auto o = SealedFields::open(row.json, "Note", row.zone, row.record, keyFor);
        EXPECT_EQ(o.problem, row.problem);
        EXPECT_TRUE(o.fields.isEmpty());
    }
    const auto noKey = SealedFields::open(json, "Note", "VellZone|alice", "Note:1",
                                          [](quint32) { return std::optional<QByteArray>(); });
    EXPECT_EQ(noKey.problem, Problem::missingKey);
    EXPECT_EQ(noKey.generation, 3u);
    // A reader that knows no sealed values (the transport before sealing) refuses the record
    // rather than taking it without its text.
    EXPECT_FALSE(PostgresWire::fields(json));
}

TEST_F(SealedSync, TheServersSuperuserFindsNoWordOfTheNotes)
{
    const QStringList words = {"Zanzibar", "marmalade", "pelican", "Überraschung"};
    ASSERT_EQ(sendOk(*alice,
                     {sealedNote("Note:1", "", "Zanzibar trip", "# Zanzibar trip\n\nbring marmalade"),
                      sealedNote("Note:2", "", "Pelican", "the pelican brings an Überraschung"),
                      sealedNote("Note:3", "", "Pelican", "the pelican brings an Überraschung")})
                  .saved.size(),
              3);
    SyncRecord setting(QStringLiteral("Setting:favorites"), QStringLiteral("Setting"), {}, std::nullopt, std::nullopt,
                       QString());
    setting.set("key", SyncValue::string("favorites"));
    setting.set("value", SyncValue::string("[\"file:Zanzibar trip.md\"]"));
    ASSERT_EQ(sendOk(*alice, {setting}).saved.size(), 1);

    auto admin = db.admin();
    ASSERT_TRUE(admin);
    const QString rows = everyRow(*admin);
    EXPECT_TRUE(rows.contains("Note:1"));
    expectNoneOf(rows, words);
    // Two notes that say the same are stored with different bytes.
    const QJsonObject two = QJsonDocument::fromJson(storedFields(*admin, "Note:2")).object();
    const QJsonObject three = QJsonDocument::fromJson(storedFields(*admin, "Note:3")).object();
    for (const char *field : {"title", "body", "contentHash", "relPath"}) {
        SCOPED_TRACE(field);
        EXPECT_EQ(two.value(field).toArray().at(0), "e");
        EXPECT_NE(two.value(field), three.value(field));
    }
    // The account's secret half and the zone's key are there only wrapped.
    const PgResult keys = admin->exec("SELECT count(*) FROM tobu_data.account_keys a, tobu_data.content_keys k"
                                      " WHERE a.account = 'alice' AND k.account = 'alice'");
    ASSERT_TRUE(keys.ok());
    EXPECT_EQ(keys.text(0, 0), "1");

    std::optional<QByteArray> token;
    const auto seen = fetchAll(*alice, token);
    ASSERT_TRUE(findRecord(seen, "Note:2"));
    EXPECT_EQ((*findRecord(seen, "Note:2"))["body"], SyncValue::string("the pelican brings an Überraschung"));
    EXPECT_EQ((*findRecord(seen, "Setting:favorites"))["value"], SyncValue::string("[\"file:Zanzibar trip.md\"]"));
}

TEST_F(SealedSync, ASecondComputerJoinsWithTheRecoveryKeyAndNothingElse)
{
    ASSERT_EQ(sendOk(*alice, {sealedNote("Note:1", "", "Plan", "the plan")}).saved.size(), 1);
    const std::optional<QString> recovery = alice->takeMadeRecoveryText();
    ASSERT_TRUE(recovery);
    EXPECT_FALSE(alice->takeMadeRecoveryText()); // shown once
    const auto again = alice->recoveryText();
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again.value(), *recovery);

    std::shared_ptr<MemoryKeyStore> keys;
    auto laptop = otherComputer("alice", keys);
    std::optional<QByteArray> token;
    const auto refused = laptop->fetchChanges(token);
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(refused.error().description().contains("recovery key"));
    EXPECT_TRUE(laptop->needsRecoveryKey());
    EXPECT_FALSE(laptop->send({sealedNote("Note:2", "", "Laptop", "from the laptop")}, {}).ok());
    EXPECT_FALSE(laptop->takeMadeRecoveryText());

    // A wrong key, a mistyped one, and another account's: refused, and nothing kept.
    const QString otherAccounts = SyncCrypto::recoveryText(SyncCrypto::randomKey());
    QString mistyped = *recovery;
    mistyped[0] = mistyped[0] == u'A' ? u'B' : u'A';
    for (const QString &wrong : {otherAccounts, mistyped, QStringLiteral("password")}) {
        SCOPED_TRACE(wrong.toStdString());
        const auto problem = laptop->useRecoveryKey(wrong);
        ASSERT_TRUE(problem);
        EXPECT_FALSE(problem->isEmpty());
    }
    EXPECT_EQ(keys->adds, 0);
    EXPECT_FALSE(keys->item(SyncKeys::keyStoreService, db.address("alice").keyStoreAccount(), false));
    EXPECT_TRUE(laptop->needsRecoveryKey());

    EXPECT_FALSE(laptop->useRecoveryKey(recovery->toLower()));
    EXPECT_FALSE(laptop->needsRecoveryKey());
    const auto seen = fetchAll(*laptop, token);
    ASSERT_TRUE(findRecord(seen, "Note:1"));
    EXPECT_EQ((*findRecord(seen, "Note:1"))["body"], SyncValue::string("the plan"));
    ASSERT_EQ(sendOk(*laptop, {sealedNote("Note:2", "", "Laptop", "from the laptop")}).saved.size(), 1);
    std::optional<QByteArray> desktopToken;
    EXPECT_EQ((*findRecord(fetchAll(*alice, desktopToken), "Note:2"))["body"], SyncValue::string("from the laptop"));
    // The key went to the laptop's keyring, where a restart finds it.
    EXPECT_EQ(keys->adds, 1);
    auto restarted = std::make_unique<PostgresTransport>(nullptr, db.address("alice"), keys.get());
    std::optional<QByteArray> fresh;
    EXPECT_TRUE(findRecord(fetchAll(*restarted, fresh), "Note:2"));
}

TEST_F(SealedSync, AKeyringThatCantBeAskedMakesNoNewKey)
{
    std::shared_ptr<MemoryKeyStore> keys;
    auto computer = otherComputer("carol", keys);
    // Connected (the password read) before the keyring stops answering; the account key can't be
    // read then, and isn't made anew.
    EXPECT_EQ(computer->accountStatus(), PostgresTransport::AccountStatus::available);
    std::optional<QByteArray> token;
    keys->becomeUnreachable(KeyStore::Answer::noAnswer);
    const auto failed = computer->fetchChanges(token);
    ASSERT_FALSE(failed.ok());
    EXPECT_TRUE(failed.error().description().contains("keyring")) << failed.error().description().toStdString();
    EXPECT_FALSE(computer->needsRecoveryKey());
    auto admin = db.admin();
    const PgResult published = admin->exec("SELECT count(*) FROM tobu_data.account_keys WHERE account = 'carol'");
    ASSERT_TRUE(published.ok());
    EXPECT_EQ(published.text(0, 0), "0");
    keys->becomeReachable();
}

TEST_F(SealedSync, PeopleSharingAFolderReadEachOtherAndARemovedMemberGetsNoLaterKey)
{
    shareTripWithBob(true);
    ASSERT_EQ(sendOk(*alice, {sealedNote("Note:t", kOwnFolder, "Tickets", "book the ferry")}).saved.size(), 1);
    std::optional<QByteArray> bobToken;
    auto seen = fetchAll(*bob, bobToken);
    ASSERT_TRUE(findRecord(seen, "Note:t"));
    EXPECT_EQ((*findRecord(seen, "Note:t"))["body"], SyncValue::string("book the ferry"));
    ASSERT_EQ(sendOk(*bob, {sealedNote("Note:b", kAlicesFolder, "Bob", "bob's idea")}).saved.size(), 1);
    std::optional<QByteArray> aliceToken;
    EXPECT_EQ((*findRecord(fetchAll(*alice, aliceToken), "Note:b"))["body"], SyncValue::string("bob's idea"));

    // Both see the same fingerprints.
    const auto fromAlice = alice->fingerprints(kOwnFolder);
    const auto fromBob = bob->fingerprints(kAlicesFolder);
    ASSERT_TRUE(fromAlice.ok() && fromBob.ok());
    ASSERT_EQ(fromAlice->size(), 2);
    const QList<std::pair<QString, QString>> aliceSees = fromAlice.value();
    const QList<std::pair<QString, QString>> bobSees = fromBob.value();
    EXPECT_EQ(aliceSees[0].first, SyncZone::currentOwner);
    EXPECT_EQ(bobSees[0].first, "alice");
    EXPECT_EQ(aliceSees[0].second, bobSees[0].second);
    EXPECT_EQ(aliceSees[1].second, bobSees[1].second);
    EXPECT_NE(aliceSees[0].second, aliceSees[1].second);

    ASSERT_TRUE(alice->removeMember(kOwnFolder, "bob").ok());
    ASSERT_EQ(sendOk(*alice, {sealedNote("Note:u", kOwnFolder, "After", "after bob left")}).saved.size(), 1);
    auto admin = db.admin();
    const PgResult kept = admin->exec("SELECT account, generation FROM tobu_data.content_keys k"
                                      " JOIN tobu_data.zones z ON z.id = k.zone_id WHERE z.name = 'Trip'"
                                      " ORDER BY 1, 2");
    ASSERT_TRUE(kept.ok());
    ASSERT_EQ(kept.rows(), 2);
    EXPECT_EQ(kept.text(0, 0) + kept.text(0, 1) + kept.text(1, 0) + kept.text(1, 1), "alice1alice2");
    // What went up after the removal is sealed with the new key.
    const auto generation
        = SealedFields::generationIn(QJsonDocument::fromJson(storedFields(*admin, "Note:u")).object());
    EXPECT_EQ(generation, 2u);
    // alice's other computer reads it with the new key.
    auto second = db.transport("alice");
    std::optional<QByteArray> secondToken;
    EXPECT_EQ((*findRecord(fetchAll(*second, secondToken), "Note:u"))["body"], SyncValue::string("after bob left"));

    // Asked back in, bob is given every key of the folder: a new computer of his reads what was
    // sealed before the change as well as after it.
    ASSERT_TRUE(alice->invite(kOwnFolder, "bob", false).ok());
    ASSERT_TRUE(bob->accept({"alice", "Trip", {}, false}).ok());
    ASSERT_FALSE(alice->giveFolderKeys());
    const PgResult given = admin->exec("SELECT string_agg(generation::text, ',' ORDER BY generation) FROM "
                                       "tobu_data.content_keys WHERE account = 'bob'");
    EXPECT_EQ(given.text(0, 0), "1,2");
    auto bobsOther = db.transport("bob");
    std::optional<QByteArray> otherToken;
    const auto all = fetchAll(*bobsOther, otherToken);
    ASSERT_TRUE(findRecord(all, "Note:t") && findRecord(all, "Note:u"));
    EXPECT_EQ((*findRecord(all, "Note:t"))["body"], SyncValue::string("book the ferry"));
    EXPECT_EQ((*findRecord(all, "Note:u"))["body"], SyncValue::string("after bob left"));
}

TEST_F(SealedSync, AMemberWithoutTheFolderKeyYetWaitsAndMissesNothing)
{
    ASSERT_TRUE(alice->share(kOwnFolder, "Trip plans").ok());
    ASSERT_TRUE(alice->invite(kOwnFolder, "bob", true).ok());
    QList<SyncRecord> plans;
    for (int i = 0; i < 5; ++i)
        plans << sealedNote(QStringLiteral("Note:t%1").arg(i), kOwnFolder, "Tickets", QStringLiteral("plan %1").arg(i));
    ASSERT_EQ(sendOk(*alice, plans).saved.size(), 5);
    ASSERT_TRUE(bob->accept({"alice", "Trip", {}, true}).ok());
    // Pages of two: each page moves on although the folder's records wait.
    auto paged = db.transport("bob", 2);
    std::optional<QByteArray> token;
    int pages = 0;
    for (bool more = true; more && pages < 20; ++pages) {
        const auto page = paged->fetchChanges(token);
        ASSERT_TRUE(page.ok()) << page.error().description().toStdString();
        EXPECT_TRUE(page->changed.isEmpty() || page->changed.first().zone != kAlicesFolder);
        token = page->token;
        more = page->moreComing;
    }
    EXPECT_LT(pages, 20);
    const auto waiting = paged->send({sealedNote("Note:b", kAlicesFolder, "Bob", "bob's")}, {});
    ASSERT_TRUE(waiting.ok());
    EXPECT_EQ(waiting->failed.size(), 1);

    // alice's next pass gives the key; the folder then comes whole, from its beginning.
    std::optional<QByteArray> aliceToken;
    fetchAll(*alice, aliceToken);
    QStringList names;
    for (const SyncRecord &r : fetchAll(*paged, token).changed)
        if (r.zone == kAlicesFolder && r.name.startsWith("Note:"))
            names << r.name;
    names.sort();
    EXPECT_EQ(names, (QStringList{"Note:t0", "Note:t1", "Note:t2", "Note:t3", "Note:t4"}));
    EXPECT_TRUE(fetchAll(*paged, token).changed.isEmpty()) << "and only once";
}

TEST_F(SealedSync, AValueMovedOnTheServerIsSetAsideAndNeverTaken)
{
    ASSERT_EQ(
        sendOk(*alice,
               {sealedNote("Note:a", "", "Secret", "the real text"), sealedNote("Note:b", "", "Other", "b's text")})
            .saved.size(),
        2);
    std::optional<QByteArray> token;
    fetchAll(*alice, token);
    auto admin = db.admin();
    const QJsonObject a = QJsonDocument::fromJson(storedFields(*admin, "Note:a")).object();
    const QJsonObject b = QJsonDocument::fromJson(storedFields(*admin, "Note:b")).object();
    // The server's operator moves a's body into b, and a's body into a's title.
    QJsonObject intoB = b;
    intoB.insert("body", a.value("body"));
    QJsonObject intoTitle = a;
    intoTitle.insert("title", a.value("body"));
    QJsonObject clear = b;
    clear.insert("title", QJsonArray{"s", "forged in the clear"});
    for (auto &[name, fields] : {std::pair{"Note:b", intoB}, std::pair{"Note:a", intoTitle}}) {
        const PgResult forged
            = admin->exec("UPDATE tobu_data.records SET fields = tobu_data.fields_from_wire($1::jsonb),"
                          " change_no = nextval('tobu_data.change_numbers') WHERE name = $2",
                          {QJsonDocument(fields).toJson(QJsonDocument::Compact), name});
        ASSERT_TRUE(forged.ok()) << forged.error().message.toStdString();
    }
    auto conn = db.connect("alice");
    ASSERT_TRUE(conn);
    EXPECT_EQ(rawSave(*conn, {{"z", ""}, {"n", "Note:c"}, {"t", "Note"}, {"f", clear}}), "saved");
    PgResult bumped = admin->exec("UPDATE tobu_data.zones SET last_change = (SELECT max(change_no)"
                                  " FROM tobu_data.records) WHERE owner = 'alice'");
    ASSERT_TRUE(bumped.ok());

    testing::internal::CaptureStdout();
    const auto seen = fetchAll(*alice, token);
    const QString log = QString::fromStdString(testing::internal::GetCapturedStdout());
    EXPECT_TRUE(seen.changed.isEmpty());
    EXPECT_EQ(log.count("set aside"), 3) << log.toStdString();
    EXPECT_FALSE(log.contains("the real text"));
}

TEST_F(SealedSync, RecordsWrittenInTheClearAreSealedInPlaceAndVacuumLeavesNoCopy)
{
    // What a Tobu before sealing wrote: the text in the clear.
    auto conn = db.connect("alice");
    ASSERT_TRUE(conn);
    ASSERT_TRUE(conn->exec("SELECT tobu.ensure_zones(ARRAY['VellZone'])").ok());
    for (const char *n : {"Note:old1", "Note:old2"})
        EXPECT_EQ(rawSave(*conn,
                          {{"z", ""},
                           {"n", n},
                           {"t", "Note"},
                           {"f",
                            QJsonObject{{"title", QJsonArray{"s", "Quokka"}},
                                        {"body", QJsonArray{"s", "a quokka smiles"}},
                                        {"relPath", QJsonArray{"s", "Quokka.md"}}}}}),
                  "saved");

    // The first fetch of an upgraded Tobu seals them, and hands them out sealed and opened.
    std::optional<QByteArray> token;
    const auto seen = fetchAll(*alice, token);
    ASSERT_TRUE(findRecord(seen, "Note:old1"));
    EXPECT_EQ((*findRecord(seen, "Note:old1"))["body"], SyncValue::string("a quokka smiles"));
    auto admin = db.admin();
    expectNoneOf(everyRow(*admin), {"quokka"});

    // Until a vacuum, the replaced rows may still lie in the table's file; after one they don't.
    ASSERT_TRUE(admin->exec("VACUUM FULL tobu_data.records").ok());
    ASSERT_TRUE(admin->exec("CHECKPOINT").ok());
    const PgResult path = admin->exec("SELECT pg_relation_filepath('tobu_data.records')");
    ASSERT_TRUE(path.ok());
    const QString dataFolder = PostgresTest::cluster()->dataFolder();
    QFile file(dataFolder + u'/' + path.text(0, 0));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
    EXPECT_FALSE(file.readAll().contains("quokka"));
}

namespace {

// A computer of the account: its sync database, its engine on the server, its picture folder.
struct PictureComputer
{
    PictureComputer(std::shared_ptr<PostgresTransport> t, const QString &name)
        : folder(VellTest::homeRoot() + QStringLiteral("/pictures-") + QUuid::createUuid().toString(QUuid::Id128))
        , transport(std::move(t))
    {
        QDir().mkpath(folder);
        engine = std::make_unique<SyncEngine>(store, transport, name, 250, folder);
    }
    void sync() const
    {
        const std::optional<SyncError> failed = engine->sync();
        EXPECT_FALSE(failed) << failed->message().toStdString();
    }
    void attach(const QString &path, const QByteArray &bytes) const
    {
        QDir().mkpath(QFileInfo(folder + u'/' + path).absolutePath());
        VellTest::writeFile(folder + u'/' + path, bytes);
        EXPECT_EQ(SyncEngine::queueImageFiles(folder, *store, std::nullopt), 1);
    }
    std::optional<QByteArray> picture(const QString &path) const
    {
        QFile f(folder + u'/' + path);
        if (!f.open(QIODevice::ReadOnly))
            return std::nullopt;
        return f.readAll();
    }

    std::shared_ptr<LocalStore> store = LocalStore::inMemory().value();
    QString folder;
    std::shared_ptr<PostgresTransport> transport;
    std::unique_ptr<SyncEngine> engine;
};

// A Tobu from before names were keyed: it seals what it sends, and names pictures by the plain
// hash of their path.
class PlainNamingTransport : public PostgresTransport
{
public:
    using PostgresTransport::PostgresTransport;
    SyncNaming naming(const QSet<QString> &) override { return {}; }
};

// The names of the records of one type, as the cluster's superuser reads them, and whether each
// is a tombstone.
QStringList pictureRecordNames(PgConnection &admin, const char *type)
{
    const PgResult r = admin.exec(
        "SELECT name || CASE WHEN deleted THEN ' (deleted)' ELSE '' END FROM tobu_data.records WHERE type = $1"
        " ORDER BY 1",
        {QByteArray(type)});
    EXPECT_TRUE(r.ok());
    QStringList out;
    for (int i = 0; r.ok() && i < r.rows(); ++i)
        out << r.text(i, 0);
    return out;
}

// No plain SHA-256 of the path, whole or as the old names cut it, in any table.
void expectNoPlainPictureHash(PgConnection &admin, const QString &path)
{
    const QString plain = LocalStore::hash(path);
    const QString rows = everyRow(admin);
    EXPECT_FALSE(rows.contains(plain.left(40), Qt::CaseInsensitive)) << path.toStdString();
}

class PictureNames : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(db.ok()); }
    std::shared_ptr<PostgresTransport> transport(const QString &account) const { return db.transport(account); }

    PostgresTest::Database db;
};

const QString kMapPath = QStringLiteral("Zanzibar trip/assets/map.png");

} // namespace

TEST_F(PictureNames, TwoComputersShareAPictureThatTheServerKnowsOnlyByAKeyedName)
{
    PictureComputer laptop(transport("alice"), "laptop");
    PictureComputer desk(transport("alice"), "desk");
    laptop.attach(kMapPath, "map bytes");
    laptop.sync();
    desk.sync();
    EXPECT_EQ(desk.picture(kMapPath), "map bytes");

    // Both computers make the same keyed name; it is the only name the server has.
    const auto named = laptop.transport->naming({}).attachment(QString(), kMapPath);
    ASSERT_TRUE(named);
    EXPECT_EQ(desk.transport->naming({}).attachment(QString(), kMapPath), named);
    EXPECT_EQ(named->size(), QStringLiteral("Attachment:").size() + 64);
    auto admin = db.admin();
    ASSERT_TRUE(admin);
    EXPECT_EQ(pictureRecordNames(*admin, "Attachment"), QStringList{*named});
    expectNoPlainPictureHash(*admin, kMapPath);

    // Deleted on one computer, it goes from the other.
    ASSERT_TRUE(QFile::remove(desk.folder + u'/' + kMapPath));
    desk.sync();
    laptop.sync();
    EXPECT_FALSE(laptop.picture(kMapPath));
    EXPECT_EQ(pictureRecordNames(*admin, "Attachment"), QStringList{*named + " (deleted)"});
}

TEST_F(PictureNames, AMemberOfASharedFolderNamesItsPicturesLikeItsOwnerAcrossAKeyChange)
{
    auto alice = transport("alice");
    auto bob = transport("bob");
    auto carol = transport("carol");
    const QString own = QStringLiteral("Trip|__defaultOwner__");
    const QString alices = QStringLiteral("Trip|alice");
    const QString path = QStringLiteral("Ferry to Lampedusa/assets/ticket.png");
    PostgresTest::shareAndJoin(*alice, *bob, "alice", "Trip", "Trip", "bob", true);
    PostgresTest::shareAndJoin(*alice, *carol, "alice", "Trip", "Trip", "carol", true);
    // A folder that holds only a picture gets its first key when the picture is to be named.
    const auto before = alice->naming({own}).attachment(own, path);
    ASSERT_TRUE(before);
    ASSERT_FALSE(alice->giveFolderKeys());
    std::optional<QByteArray> bobToken;
    PostgresTest::fetchAll(*bob, bobToken);
    EXPECT_EQ(bob->naming({}).attachment(alices, path), before);

    // Taking carol out makes the folder's next key; the names stay.
    PostgresTest::removeMember(*alice, "Trip", "carol");
    auto admin = db.admin();
    ASSERT_TRUE(admin);
    const PgResult generations = admin->exec("SELECT string_agg(generation::text, ',' ORDER BY generation)"
                                             " FROM tobu_data.content_keys WHERE account = 'alice'"
                                             " AND zone_id = (SELECT id FROM tobu_data.zones WHERE name = 'Trip')");
    ASSERT_TRUE(generations.ok());
    EXPECT_EQ(generations.text(0, 0), "1,2");
    EXPECT_EQ(alice->naming({}).attachment(own, path), before);
    // A new computer of bob, and carol asked back in after the change, name it alike.
    auto bobsOther = transport("bob");
    std::optional<QByteArray> token;
    PostgresTest::fetchAll(*bobsOther, token);
    EXPECT_EQ(bobsOther->naming({}).attachment(alices, path), before);
    PostgresTest::shareAndJoin(*alice, *carol, "alice", "Trip", "Trip", "carol", true);
    std::optional<QByteArray> carolToken;
    PostgresTest::fetchAll(*carol, carolToken);
    EXPECT_EQ(carol->naming({}).attachment(alices, path), before);
    // The same path in alice's own zone has another name.
    const auto mine = alice->naming({QString()}).attachment(QString(), path);
    ASSERT_TRUE(mine);
    EXPECT_NE(mine, before);
}

TEST_F(PictureNames, PicturesSentUnderPlainNamesAreRenamedAndLeaveNoPlainNameOnTheServer)
{
    const QStringList paths = {kMapPath, QStringLiteral("assets/Pelican.png")};
    auto store = LocalStore::inMemory().value();
    const QString folder = VellTest::homeRoot() + QStringLiteral("/pictures-old");
    QDir().mkpath(folder);
    {
        // The laptop ran a Tobu from before names were keyed.
        auto old = std::make_shared<PlainNamingTransport>(nullptr, db.address("alice"), db.keys().get());
        SyncEngine engine(store, old, "laptop", 250, folder);
        for (const QString &p : paths) {
            QDir().mkpath(QFileInfo(folder + u'/' + p).absolutePath());
            VellTest::writeFile(folder + u'/' + p, p.toUtf8());
        }
        EXPECT_EQ(SyncEngine::queueImageFiles(folder, *store, std::nullopt), 2);
        ASSERT_FALSE(engine.sync());
    }
    auto admin = db.admin();
    ASSERT_TRUE(admin);
    QStringList plain;
    for (const QString &p : paths)
        plain << SyncRecordName::attachment(p);
    plain.sort();
    ASSERT_EQ(pictureRecordNames(*admin, "Attachment"), plain);

    // The desk, already on this Tobu, joins: its first pass renames them at the server.
    PictureComputer desk(transport("alice"), "desk");
    desk.sync();
    QStringList keyed;
    for (const QString &p : paths) {
        EXPECT_EQ(desk.picture(p), p.toUtf8());
        keyed << *desk.transport->naming({}).attachment(QString(), p);
    }
    keyed.sort();
    EXPECT_EQ(pictureRecordNames(*admin, "Attachment"), keyed) << "no plain name, not even a tombstone";
    for (const QString &p : paths)
        expectNoPlainPictureHash(*admin, p);

    // The laptop, updated, keeps its pictures and follows the keyed names: a picture deleted on
    // the desk goes from the laptop too, and one deleted on the laptop from the desk.
    PictureComputer laptop(transport("alice"), "laptop");
    laptop.store = store;
    laptop.folder = folder;
    laptop.engine = std::make_unique<SyncEngine>(store, laptop.transport, "laptop", 250, folder);
    laptop.sync();
    EXPECT_EQ(laptop.picture(paths[0]), paths[0].toUtf8());
    ASSERT_TRUE(QFile::remove(desk.folder + u'/' + paths[0]));
    ASSERT_TRUE(QFile::remove(folder + u'/' + paths[1]));
    desk.sync();
    laptop.sync();
    desk.sync();
    EXPECT_FALSE(laptop.picture(paths[0]));
    EXPECT_FALSE(desk.picture(paths[1]));
    EXPECT_EQ(pictureRecordNames(*admin, "Attachment"),
              (QStringList{keyed[0] + " (deleted)", keyed[1] + " (deleted)"}));
}

namespace {

const QString kOwnGarden = QStringLiteral("Garden|__defaultOwner__");

// What bob keeps on the server, row by row: his zones with their shares and members, the
// records in them, his own copies of their keys, and his key pair.
QString bobsRows(PgConnection &admin)
{
    const PgResult r = admin.exec(
        "SELECT coalesce(string_agg(x, E'\\n' ORDER BY x), '') FROM ("
        " SELECT 'zone ' || z.name || ' ' || z.last_change || ' ' || z.shared || ' ' || z.share_change AS x"
        "   FROM tobu_data.zones z WHERE z.owner = 'bob'"
        " UNION ALL SELECT 'record ' || r.name || ' ' || r.change_no || ' ' || md5(r.fields::text)"
        "   FROM tobu_data.records r JOIN tobu_data.zones z ON z.id = r.zone_id WHERE z.owner = 'bob'"
        " UNION ALL SELECT 'member ' || z.name || ' ' || m.account || ' ' || m.accepted"
        "   FROM tobu_data.members m JOIN tobu_data.zones z ON z.id = m.zone_id WHERE z.owner = 'bob'"
        " UNION ALL SELECT 'key ' || z.name || ' ' || k.generation || ' ' || md5(k.wrapped)"
        "   FROM tobu_data.content_keys k JOIN tobu_data.zones z ON z.id = k.zone_id"
        "  WHERE z.owner = 'bob' AND k.account = 'bob'"
        " UNION ALL SELECT 'pair ' || md5(a.public_key || a.wrapped_secret) FROM tobu_data.account_keys a"
        "  WHERE a.account = 'bob') s");
    EXPECT_TRUE(r.ok()) << r.error().message.toStdString();
    return r.ok() ? r.text(0, 0) : QString();
}

QString count(PgConnection &admin, const char *sql)
{
    const PgResult r = admin.exec(sql);
    EXPECT_TRUE(r.ok()) << r.error().message.toStdString();
    return r.ok() ? r.text(0, 0) : QString();
}

} // namespace

// The server's owner wipes alice's data. Her computers learn it at their next fetch, the one whose
// keys are ready and one just started, and stop: nothing is sent, no zone or key is made again.
// Once a computer turns sync on again it makes new keys under a new recovery key, which her
// other computer needs; bob, who shared with her, keeps every row of his own, and gives her his
// folder's key again. A zone deleted after the wipe is a deleted zone again.
TEST_F(SealedSync, AWipeTakesOneAccountsDataAndKeysAndItsComputersStopUntilTurnedOnAgain)
{
    auto admin = db.admin();
    ASSERT_TRUE(admin);
    ASSERT_EQ(sendOk(*alice,
                     {sealedNote("Note:a", "", "Groceries", "eggs"),
                      sealedNote("Note:t", kOwnFolder, "Tickets", "book the ferry")})
                  .saved.size(),
              2);
    const std::optional<QString> oldRecovery = alice->takeMadeRecoveryText();
    ASSERT_TRUE(oldRecovery);
    shareTripWithBob(true);
    ASSERT_EQ(sendOk(*bob,
                     {sealedNote("Note:b", "", "Seeds", "sow in april"),
                      sealedNote("Note:g", kOwnGarden, "Roses", "prune in march")})
                  .saved.size(),
              2);
    ASSERT_TRUE(bob->share(kOwnGarden, "Garden").ok());
    ASSERT_TRUE(bob->invite(kOwnGarden, "alice", false).ok());
    ASSERT_TRUE(alice->accept({"bob", "Garden", {}, false}).ok());
    ASSERT_FALSE(bob->giveFolderKeys());
    std::optional<QByteArray> aliceToken, bobToken;
    ASSERT_TRUE(findRecord(fetchAll(*alice, aliceToken), "Note:g"));
    ASSERT_TRUE(findRecord(fetchAll(*bob, bobToken), "Note:t"));
    // alice's laptop joined with the recovery key, into a keyring of its own.
    std::shared_ptr<MemoryKeyStore> laptopKeys;
    auto laptop = otherComputer("alice", laptopKeys);
    ASSERT_FALSE(laptop->fetchChanges(std::nullopt).ok());
    ASSERT_FALSE(laptop->useRecoveryKey(*oldRecovery));
    std::optional<QByteArray> laptopToken;
    ASSERT_TRUE(findRecord(fetchAll(*laptop, laptopToken), "Note:a"));
    // A third that has fetched too, and sends nothing.
    auto tablet = db.transport("alice");
    std::optional<QByteArray> tabletToken;
    ASSERT_TRUE(findRecord(fetchAll(*tablet, tabletToken), "Note:a"));
    const QString bobBefore = bobsRows(*admin);
    ASSERT_TRUE(bobBefore.contains("member Garden alice true"));

    const auto wiped = SyncServerAccounts::wipe(*admin, "alice");
    ASSERT_TRUE(wiped.ok()) << wiped.error().toStdString();
    EXPECT_EQ(wiped->zones, 2);
    EXPECT_EQ(wiped->records, 2);
    // Her key pair; her main zone's key and Trip's, hers and bob's copy; her copy of Garden's.
    EXPECT_EQ(wiped->keys, 5);
    EXPECT_EQ(count(*admin, "SELECT count(*) FROM tobu_data.zones WHERE owner = 'alice'"), "0");
    EXPECT_EQ(count(*admin, "SELECT count(*) FROM tobu_data.content_keys WHERE account = 'alice'"), "0");
    EXPECT_EQ(count(*admin, "SELECT count(*) FROM tobu_data.account_keys WHERE account = 'alice'"), "0");
    EXPECT_EQ(bobsRows(*admin), bobBefore) << "bob's rows, and alice's place in his share, stay as they were";
    EXPECT_EQ(SyncServerAccounts::data(*admin, "alice")->zones, 0);

    // Each computer hears of it where it meets it: a send to its main zone gone (alice), a send that
    // would make the main zone (the laptop, which never sent), a fetch (the tablet), each once; and
    // nothing is made again.
    std::vector<PostgresTransport::Event> events, laptopEvents, tabletEvents;
    for (auto [t, heard] : {std::pair{alice.get(), &events}, std::pair{laptop.get(), &laptopEvents},
                            std::pair{tablet.get(), &tabletEvents}})
        t->onEvent = [heard](PostgresTransport::Event e) {
            heard->push_back(e);
        };
    ASSERT_TRUE(alice->zoneReady());
    EXPECT_FALSE(alice->send({sealedNote("Note:a2", "", "Errands", "post office")}, {}).ok());
    EXPECT_EQ(events, std::vector{PostgresTransport::Event::zonePurged});
    EXPECT_FALSE(alice->zoneReady());
    EXPECT_FALSE(alice->fetchChanges(aliceToken).ok());
    EXPECT_FALSE(alice->send({sealedNote("Note:a2", "", "Errands", "post office")}, {}).ok());
    EXPECT_EQ(events.size(), 1u) << "said once";
    ASSERT_FALSE(laptop->zoneReady());
    EXPECT_FALSE(laptop->send({sealedNote("Note:l", "", "Laptop", "from the laptop")}, {}).ok());
    EXPECT_EQ(laptopEvents, std::vector{PostgresTransport::Event::zonePurged});
    EXPECT_FALSE(tablet->fetchChanges(tabletToken).ok());
    EXPECT_EQ(tabletEvents, std::vector{PostgresTransport::Event::zonePurged});
    EXPECT_EQ(count(*admin, "SELECT count(*) FROM tobu_data.zones WHERE owner = 'alice'"), "0");
    EXPECT_EQ(count(*admin, "SELECT count(*) FROM tobu_data.account_keys WHERE account = 'alice'"), "0");
    // A computer that starts after the wipe hears of it before its keys are made anew.
    auto restarted = db.transport("alice");
    std::vector<PostgresTransport::Event> restartedEvents;
    restarted->onEvent = [&](PostgresTransport::Event e) {
        restartedEvents.push_back(e);
    };
    EXPECT_FALSE(restarted->fetchChanges(aliceToken).ok());
    EXPECT_EQ(restartedEvents, std::vector{PostgresTransport::Event::zonePurged});
    EXPECT_FALSE(restarted->takeMadeRecoveryText());
    EXPECT_EQ(count(*admin, "SELECT count(*) FROM tobu_data.account_keys WHERE account = 'alice'"), "0");
    // bob hears that alice's folder went, and nothing else.
    std::vector<PostgresTransport::Event> bobEvents;
    bob->onEvent = [&](PostgresTransport::Event e) {
        bobEvents.push_back(e);
    };
    const auto bobSees = bob->fetchChanges(bobToken);
    ASSERT_TRUE(bobSees.ok());
    EXPECT_EQ(bobSees->removedZones, QList<QString>{kAlicesFolder});
    EXPECT_TRUE(bobEvents.empty());

    // Sync turned on again: everything forgotten, new keys under a new recovery key.
    alice->resetEngine();
    aliceToken.reset();
    ASSERT_TRUE(alice->fetchChanges(aliceToken).ok());
    const std::optional<QString> newRecovery = alice->takeMadeRecoveryText();
    ASSERT_TRUE(newRecovery);
    EXPECT_NE(*newRecovery, *oldRecovery);
    ASSERT_EQ(sendOk(*alice, {sealedNote("Note:a", "", "Groceries", "eggs")}).saved.size(), 1);
    EXPECT_EQ(events, std::vector{PostgresTransport::Event::zonePurged}) << "no second word";
    // The laptop's old key opens nothing any more: it asks for the new one.
    laptop->resetEngine();
    laptopToken.reset();
    const auto asks = laptop->fetchChanges(laptopToken);
    ASSERT_FALSE(asks.ok());
    EXPECT_TRUE(laptop->needsRecoveryKey());
    EXPECT_TRUE(laptop->useRecoveryKey(*oldRecovery));
    ASSERT_FALSE(laptop->useRecoveryKey(*newRecovery));
    EXPECT_EQ((*findRecord(fetchAll(*laptop, laptopToken), "Note:a"))["body"], SyncValue::string("eggs"));
    // bob gives his folder's key to alice's new key pair; she reads it again.
    ASSERT_FALSE(bob->giveFolderKeys());
    EXPECT_EQ((*findRecord(fetchAll(*alice, aliceToken), "Note:g"))["body"], SyncValue::string("prune in march"));

    // Deleted by hand after the wipe, the main zone is a deleted zone, made again.
    ASSERT_TRUE(admin->exec("DELETE FROM tobu_data.zones WHERE owner = 'alice' AND name = 'VellZone'").ok());
    events.clear();
    ASSERT_TRUE(alice->fetchChanges(aliceToken).ok());
    EXPECT_EQ(events, std::vector{PostgresTransport::Event::zoneDeleted});
}

// Only an account's data is wiped: a name that is no account (a role of the server's own, its
// superuser, one that isn't there) is refused, with the sentence the command prints, and every
// row stays. An account can't run a wipe, nor read when another was wiped.
TEST_F(SealedSync, AWipeOfWhatIsNoAccountRemovesNothing)
{
    ASSERT_EQ(sendOk(*alice, {sealedNote("Note:a", "", "Groceries", "eggs")}).saved.size(), 1);
    auto admin = db.admin();
    ASSERT_TRUE(admin);
    const QString before = everyRow(*admin);
    const QString superuser = count(*admin, "SELECT session_user");
    for (const QString &name : {QStringLiteral("nobody-here"), QStringLiteral("tobu_users"),
                                QStringLiteral("tobu_owner"), superuser, QString()}) {
        SCOPED_TRACE(name.toStdString());
        const auto refused = SyncServerAccounts::wipe(*admin, name);
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error(), SyncServerAccounts::noAccountSentence(name));
        EXPECT_FALSE(SyncServerAccounts::data(*admin, name).ok());
    }
    // The server's own check, for a caller that skips the list.
    const PgResult direct = admin->exec("SELECT * FROM tobu_admin.wipe_account('tobu_users')");
    ASSERT_FALSE(direct.ok());
    EXPECT_EQ(direct.error().sqlState, "TB003");
    EXPECT_EQ(everyRow(*admin), before);

    auto conn = db.connect("bob");
    ASSERT_TRUE(conn);
    for (const char *sql : {"SELECT * FROM tobu_admin.wipe_account('alice')", "SELECT * FROM tobu_data.wipes",
                            "SELECT * FROM tobu_admin.account_data('alice')"}) {
        SCOPED_TRACE(sql);
        const PgResult r = conn->exec(sql);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().sqlState, "42501") << r.error().message.toStdString();
    }
    ASSERT_TRUE(SyncServerAccounts::wipe(*admin, "alice").ok());
    EXPECT_EQ(count(*admin, "SELECT count(*) FROM tobu_data.wipes"), "1");
    EXPECT_EQ(conn->exec("SELECT tobu.wiped_since(NULL)").text(0, 0), "f") << "alice's wipe isn't bob's";
}

// A server from before wipes were recorded has had none: a computer starting on it, and one whose
// main zone an administrator deleted, go on as they did there.
TEST(SealedSyncBeforeWipes, AServerThatRecordsNoWipesHasHadNone)
{
    PostgresTest::Database db(4);
    ASSERT_TRUE(db.ok());
    auto alice = db.transport("alice");
    ASSERT_EQ(sendOk(*alice, {sealedNote("Note:a", "", "Groceries", "eggs")}).saved.size(), 1);
    std::optional<QByteArray> token;
    ASSERT_TRUE(findRecord(fetchAll(*alice, token), "Note:a"));
    auto started = db.transport("alice");
    std::optional<QByteArray> startedToken = token;
    EXPECT_TRUE(started->fetchChanges(startedToken).ok());
    auto admin = db.admin();
    ASSERT_TRUE(admin->exec("DELETE FROM tobu_data.zones WHERE owner = 'alice' AND name = 'VellZone'").ok());
    std::vector<PostgresTransport::Event> events;
    alice->onEvent = [&](PostgresTransport::Event e) {
        events.push_back(e);
    };
    EXPECT_TRUE(alice->fetchChanges(token).ok());
    EXPECT_EQ(events, std::vector{PostgresTransport::Event::zoneDeleted});
}
