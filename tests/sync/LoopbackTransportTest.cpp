// What the loopback does beyond the scenarios every transport runs: its change tags, share
// records, tokens, counters and the simulated network.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include "sync/LoopbackTransport.h"
#include "sync/SyncZone.h"

namespace {

class Loopback : public ::testing::Test
{
protected:
    std::shared_ptr<LoopbackServer> server = std::make_shared<LoopbackServer>();
    LoopbackTransport a{server, "userA", 10, 100};
    LoopbackTransport b{server, "userB", 10, 100};
    LoopbackTransport c{server, "userC", 10, 100};
    const QString tripOfA = "Trip|__defaultOwner__";

    static SyncRecord record(const QString &name, const QString &zone, const QString &body,
                             const std::optional<QString> &tag = std::nullopt)
    {
        SyncRecord r(name, std::nullopt, {}, tag, QByteArray("sent system fields"), zone);
        r.set("body", SyncValue::string(body));
        return r;
    }
    static SyncSendResult saveOne(LoopbackTransport &t, const SyncRecord &r)
    {
        auto sent = t.send({r}, {});
        EXPECT_TRUE(sent.ok());
        return sent.ok() ? sent.value() : SyncSendResult();
    }
    static SyncFetchResult fetch(LoopbackTransport &t, const std::optional<QByteArray> &token = std::nullopt)
    {
        auto fetched = t.fetchChanges(token);
        EXPECT_TRUE(fetched.ok());
        return fetched.ok() ? fetched.value() : SyncFetchResult();
    }
    static LoopbackTransport::Token token(const SyncFetchResult &r)
    {
        return LoopbackTransport::Token::decode(r.token.value_or(QByteArray()))
            .value_or(LoopbackTransport::Token{-1, {}});
    }
    static std::optional<SyncRecord> share(const SyncFetchResult &r)
    {
        for (const SyncRecord &rec : r.changed)
            if (rec.type == "Share")
                return rec;
        return std::nullopt;
    }
};

} // namespace

TEST_F(Loopback, AStoredRecordTakesItsChangeNumberAndItsAuthor)
{
    SyncRecord r = record("Note:1", "", "x");
    r.set("_by", SyncValue::string("someone else"));
    const SyncSendResult sent = saveOne(a, r);
    ASSERT_EQ(sent.saved.size(), 1);
    EXPECT_EQ(sent.saved.first().changeTag, "t1");
    EXPECT_EQ(sent.saved.first().systemFields, std::nullopt);
    EXPECT_EQ(sent.saved.first()["_by"], SyncValue::string("userA"));
    EXPECT_EQ(a.record("Note:1", ""), sent.saved.first());

    // A delete of nothing takes no number.
    ASSERT_TRUE(a.send({}, {SyncDelete{"Note:none", std::nullopt, std::nullopt, ""}}).ok());
    EXPECT_EQ(saveOne(a, record("Note:2", "", "y")).saved.first().changeTag, "t2");

    // userB's main zone is userB's own.
    EXPECT_TRUE(fetch(b).changed.isEmpty());
    EXPECT_EQ(b.recordCount(), 0);
    EXPECT_EQ(a.recordCount(), 2);
    // A zone string that names the user explicitly is the user's own zone, written back as such.
    ASSERT_EQ(saveOne(a, record("Note:3", "Trip|userA", "z")).saved.size(), 1);
    EXPECT_EQ(a.record("Note:3", tripOfA).value()["body"], SyncValue::string("z"));
    EXPECT_EQ(a.record("Note:3", tripOfA).value().zone, "Trip|userA"); // as its writer gave it
    bool seen = false;
    for (const SyncRecord &rec : fetch(a).changed)
        seen = seen
            || (rec.name == "Note:3" && rec.zone == tripOfA && rec["_by"] == SyncValue::string("__defaultOwner__"));
    EXPECT_TRUE(seen);
}

TEST_F(Loopback, AShareRecordDescribesTheShare)
{
    ASSERT_EQ(saveOne(a, record("Note:1", tripOfA, "x")).saved.size(), 1);
    server->share(tripOfA, "userA", "userB", false, true);
    const SyncFetchResult first = fetch(b);
    const auto shared = share(first);
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared->name, "cloudkit.zoneshare");
    EXPECT_EQ(shared->zone, "Trip|userA");
    EXPECT_EQ(shared->changeTag, std::nullopt);
    EXPECT_EQ(shared->fields.keys(), (QStringList{"participants", "people", "permission", "title"}));
    EXPECT_EQ((*shared)["title"], SyncValue::string("Shared Folder"));
    EXPECT_EQ((*shared)["permission"], SyncValue::string("readOnly"));
    EXPECT_EQ((*shared)["participants"], SyncValue::string("userB"));
    EXPECT_EQ((*shared)["people"], SyncValue::string("userA\tUsera\nuserB\tUserb"));
    EXPECT_EQ(first.changed.size(), 2);

    // A title set later shows from the next share on; a share without names lists none.
    server->setShareTitle("Rome", tripOfA, "userA");
    EXPECT_EQ(a.record("cloudkit.zoneshare", tripOfA).value()["title"], SyncValue::string("Shared Folder"));
    server->share(tripOfA, "userA", "userC", true, false);
    const SyncRecord again = a.record("cloudkit.zoneshare", tripOfA).value();
    EXPECT_EQ(again["title"], SyncValue::string("Rome"));
    EXPECT_EQ(again["people"], SyncValue::string(""));
    // One record serves all: userB sees "readWrite" now, and still can't write.
    EXPECT_EQ(again["permission"], SyncValue::string("readWrite"));
    EXPECT_EQ(again["participants"], SyncValue::string("userB\nuserC"));
    EXPECT_EQ(share(fetch(b, first.token)).value()["permission"], SyncValue::string("readWrite"));
    EXPECT_EQ(saveOne(b, record("Note:2", "Trip|userA", "y"))
                  .failed.value(SyncRef("Note:2", "Trip|userA"), SyncError::other("none")),
              SyncError::permissionFailure());
    // Share records aren't counted as records.
    EXPECT_EQ(a.records(tripOfA).size(), 1);
    EXPECT_EQ(b.recordCount(), 1);

    // Sharing a zone that holds nothing makes it.
    server->share("Empty|__defaultOwner__", "userA", "userB", true, false);
    EXPECT_TRUE(a.record("cloudkit.zoneshare", "Empty|__defaultOwner__").has_value());
    server->share("no bar", "userA", "userB", true, false); // does nothing
}

TEST_F(Loopback, TokensCarryWhereEachPageEnded)
{
    LoopbackTransport paged(server, "userA", 10, 2);
    for (int i = 1; i <= 5; ++i)
        ASSERT_EQ(saveOne(paged, record(QString("Note:%1").arg(i), "", "x")).saved.size(), 1);
    const SyncFetchResult p1 = fetch(paged);
    const SyncFetchResult p2 = fetch(paged, p1.token);
    const SyncFetchResult p3 = fetch(paged, p2.token);
    EXPECT_EQ(token(p1).seq, 2);
    EXPECT_EQ(token(p2).seq, 4);
    EXPECT_EQ(token(p3).seq, 5);
    EXPECT_EQ(QList<bool>({p1.moreComing, p2.moreComing, p3.moreComing}), QList<bool>({true, true, false}));
    EXPECT_EQ(paged.fetchCalls(), 3);
    // Exactly two members.
    EXPECT_EQ(QJsonDocument::fromJson(*p3.token).object().keys(), (QStringList{"seq", "zones"}));

    // The last page lists the zones it saw, sorted, the main zone first.
    server->share(tripOfA, "userB", "userA", true, false);
    EXPECT_EQ(token(fetch(a)).zones, (QStringList{"", "Trip|userB"}));

    // A token ahead of the server keeps its number; a bare number starts after it with every
    // zone but the main one handed out whole; anything else starts from the beginning.
    EXPECT_EQ(token(fetch(a, LoopbackTransport::Token{100, {}}.encoded())).seq, 100);
    const SyncFetchResult numbered = fetch(a, QByteArray("5"));
    ASSERT_EQ(numbered.changed.size(), 1); // the share record of Trip; the main zone's changes are all ≤ 5
    EXPECT_EQ(numbered.changed.first().zone, "Trip|userB");
    EXPECT_EQ(fetch(a, QByteArray("{\"seq\": 3}")).changed.size(), 6); // not a token: from the start
}

TEST_F(Loopback, AnUnreachableNetworkFailsEveryCallAndChangesNothing)
{
    ASSERT_EQ(saveOne(a, record("Note:1", "", "x")).saved.size(), 1);
    a.setReachable(false);
    EXPECT_FALSE(a.isReachable());
    const auto sent = a.send({record("Note:2", "", "y")}, {});
    ASSERT_FALSE(sent.ok());
    EXPECT_EQ(sent.error(), SyncError::networkUnavailable());
    EXPECT_FALSE(a.fetchChanges(std::nullopt).ok());
    EXPECT_EQ(a.sendCalls(), 1);
    EXPECT_EQ(a.fetchCalls(), 0);
    EXPECT_EQ(a.records("").size(), 1); // reading what is stored still works
    a.setReachable(true);
    EXPECT_EQ(fetch(a).changed.size(), 1);
}

TEST_F(Loopback, ABatchLargerThanAgreedIsRefusedWhole)
{
    LoopbackTransport small(server, "userA", 2, 10);
    const auto sent = small.send({record("Note:1", "", "x"), record("Note:2", "", "y")},
                                 {SyncDelete{"Note:3", std::nullopt, std::nullopt, ""}});
    ASSERT_FALSE(sent.ok());
    EXPECT_EQ(small.recordCount(), 0);
    EXPECT_EQ(small.sendCalls(), 0);
}
