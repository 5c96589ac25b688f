/*
 * Plays one table of sync scenarios against whatever World a factory builds, so that different
 * transports can be held to the same behaviour. Small builder functions turn table rows into
 * steps, and run() gives each scenario a new World and one Runner that takes the steps in order.
 * The Runner remembers each user's fetch token and change tags between steps, and translates
 * between the table's user names and the zone strings and author names a transport uses. Steps
 * build on earlier ones: a known tag must have come back in an earlier answer, and a fetch expects
 * just what is new since the user's last one.
 */
#include "TransportScenarios.h"

#include <QHash>
#include <QSet>
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "sync/SyncRecordName.h"
#include "sync/SyncZone.h"

namespace TransportScenarios {

Outcome saved()
{
    return {Outcome::Kind::saved};
}

Outcome deleted()
{
    return {Outcome::Kind::deleted};
}

// serverBody is the body the server's copy must have in the refusal. Without it the server's
// record isn't checked.
Outcome failed(SyncError::Kind error, std::optional<QString> serverBody)
{
    return {Outcome::Kind::failed, error, std::move(serverBody)};
}

Step save(const QString &user, const Zone &zone, const QString &name, const QString &body, Tag tag, Outcome expect)
{
    return send(user, zone, {{name, body, tag, expect}});
}

// The item's body stays null, since a delete sends none and the check of a delete doesn't read it.
Step remove(const QString &user, const Zone &zone, const QString &name, Tag tag, Outcome expect)
{
    return send(user, zone, {}, {{name, QString(), tag, expect}});
}

// Saves and deletes travel in one call to the transport, which lets a scenario save "Note:e" and
// delete it in the same step.
Step send(const QString &user, const Zone &zone, QList<Item> saves, QList<Item> deletes)
{
    Step s{Step::Kind::send, user, zone};
    s.saves = std::move(saves);
    s.deletes = std::move(deletes);
    return s;
}

// The step's user is the member here, not the one who shares; the owner is in the zone.
Step share(const QString &zoneName, const QString &owner, const QString &member, bool canWrite)
{
    Step s{Step::Kind::share, member, Zone{zoneName, owner}};
    s.canWrite = canWrite;
    return s;
}

Step unshare(const QString &zoneName, const QString &owner, const QString &member)
{
    return Step{Step::Kind::unshare, member, Zone{zoneName, owner}};
}

// Reads pages until no more are coming and compares the sum with `expect`, empty lists included:
// fetch("bob", {}) demands that nothing came at all.
Step fetch(const QString &user, Fetched expect)
{
    Step s{Step::Kind::fetch, user};
    s.fetched = std::move(expect);
    return s;
}

// Makes one fetch for each entry, which is the number of changed and deleted records that page
// must hold.
Step pages(const QString &user, QList<int> sizes)
{
    Step s{Step::Kind::pages, user};
    s.pageSizes = std::move(sizes);
    return s;
}

Step forgetToken(const QString &user)
{
    return Step{Step::Kind::forgetToken, user};
}

namespace {

// The field that names a record's author; author() turns it back into a name from the table.
const QString kBy = QStringLiteral("_by");
// The names author() can recognise. A scenario with a further user needs them added here, or their
// records read as "unknown author" to others.
const QStringList kUsers = {QStringLiteral("alice"), QStringLiteral("bob"), QStringLiteral("carol")};

// What one user holds between steps, as the sync engine would: the token of the last fetch and
// the change tag last received for each record.
struct UserState
{
    // Unset before the first fetch and after forgetToken, which makes the next fetch start from
    // the beginning.
    std::optional<QByteArray> token;
    // Filled by saves, by refusals that show the server's record and by fetches. An entry goes
    // when a fetch reports the record deleted, not when the user's own delete goes through.
    QHash<QString, QString> tags; // zone string + "\n" + record name
};

// Holds what every user of one scenario remembers, so it belongs to a single World: tokens, tags
// and grants from one mean nothing in another.
class Runner
{
public:
    Runner(World &world) : m_world(world) { }

    void run(const Step &step)
    {
        switch (step.kind) {
        case Step::Kind::send: return send(step);
        case Step::Kind::share:
            // Noted for fetchAll(), which may have to work out the permission a user should see.
            // Sharing again with the same member replaces the earlier grant.
            m_grants[key(step.zone.owner, step.zone.name)].insert(step.user, step.canWrite);
            return m_world.share(step.zone.name, step.zone.owner, step.user, step.canWrite);
        case Step::Kind::unshare:
            m_grants[key(step.zone.owner, step.zone.name)].remove(step.user);
            return m_world.unshare(step.zone.name, step.zone.owner, step.user);
        case Step::Kind::fetch: return fetchAll(step);
        case Step::Kind::pages: return fetchPages(step);
        // The change tags stay, so a save with a known tag still works after this.
        case Step::Kind::forgetToken: m_users[step.user].token.reset(); return;
        }
    }

private:
    // The zone as `viewer`'s transport names it.
    QString zoneString(const Zone &zone, const QString &viewer) const
    {
        // The same zone has a different name for each viewer. Alice's "Trip" is under currentOwner
        // for alice and under her account name for bob, and her main zone is the empty string for
        // herself. Expected and received zones can be compared only when both are in the viewer's
        // terms.
        if (zone.owner == viewer)
            return zone.name.isEmpty() ? QString() : SyncZone::make(zone.name, SyncZone::currentOwner);
        return SyncZone::make(zone.name, m_world.accountName(zone.owner));
    }
    // The user behind an author field as `viewer` receives it.
    QString author(const SyncRecord &record, const QString &viewer) const
    {
        // A missing field or one that isn't text becomes an empty name, which ends up as an
        // unknown author unless an account has that name.
        const QString by = record[kBy] ? record[kBy]->string().value_or(QString()) : QString();
        if (by == SyncZone::currentOwner)
            return viewer;
        for (const QString &user : kUsers)
            if (m_world.accountName(user) == by)
                return user;
        // Not a failure by itself: the text becomes part of the "body by author" line, so the
        // comparison fails and shows the name that came.
        return QStringLiteral("unknown author ") + by;
    }
    // The newline keeps the parts apart: without it "a" with "bc" and "ab" with "c" would give the
    // same key. It also serves for m_grants, with owner and zone name.
    static QString key(const QString &zone, const QString &name) { return zone + u'\n' + name; }

    // Tags are read while the batch is built, before any of it is sent. Two saves of "Note:d" with
    // a known tag in one batch therefore carry the same tag, and the second is out of date once
    // the first is stored.
    std::optional<QString> tagFor(const Item &item, const QString &zone, const QString &user)
    {
        switch (item.tag) {
        case Tag::none: return std::nullopt;
        case Tag::bogus: return QStringLiteral("no-such-tag");
        case Tag::known: break;
        }
        const auto it = m_users[user].tags.constFind(key(zone, item.name));
        if (it == m_users[user].tags.constEnd()) {
            // The scenario asks for a tag the user hasn't received. ASSERT_ can't be used in a
            // function that returns a value, so the failure is noted and the item goes out without
            // a tag.
            ADD_FAILURE() << user.toStdString() << " has no tag for " << item.name.toStdString();
            return std::nullopt;
        }
        return *it;
    }

    // The record's zone must be in this user's terms, as tagFor() looks it up under zoneString().
    // A record without a tag leaves the earlier one in place.
    void learn(const QString &user, const SyncRecord &record)
    {
        if (record.changeTag)
            m_users[user].tags.insert(key(record.zone, record.name), *record.changeTag);
    }

    void send(const Step &step)
    {
        const QString zone = zoneString(step.zone, step.user);
        QList<SyncRecord> saves;
        for (const Item &item : step.saves) {
            SyncRecord r(item.name, std::nullopt, {}, tagFor(item, zone, step.user), std::nullopt, zone);
            r.set(QStringLiteral("body"), SyncValue::string(item.body));
            saves.append(r);
        }
        QList<SyncDelete> deletes;
        for (const Item &item : step.deletes)
            deletes.append(SyncDelete{item.name, tagFor(item, zone, step.user), std::nullopt, zone});

        // An error here means the call as a whole failed, so there is nothing to check. Refusals
        // of single items come in sent->failed.
        const auto sent = m_world.transport(step.user).send(saves, deletes);
        ASSERT_TRUE(sent.ok()) << sent.error().description().toStdString();
        // A copy that check() takes matches out of. Each expected save uses up one stored record,
        // and whatever is left at the end was saved without being expected.
        QList<SyncRecord> stored = sent->saved;
        for (const SyncRecord &r : stored)
            learn(step.user, r);
        // A refusal can teach a tag too. When bob's save of "Note:plan" is refused because alice
        // wrote "two", he learns the tag of "two", and his next save with a known tag goes
        // through.
        for (const SyncError &e : sent->failed)
            if (e.serverRecord())
                learn(step.user, *e.serverRecord());

        // ASSERT_ in here leaves only the lambda, so the remaining items are still checked.
        const auto check = [&](const Item &item) {
            SCOPED_TRACE(item.name.toStdString());
            const SyncRef ref(item.name, zone);
            switch (item.expect.kind) {
            case Outcome::Kind::saved: {
                // A refusal under the same name is no error for a save: in one batch "Note:d" is
                // saved as "v2" and refused as "v3", and both have the same SyncRef.
                const auto it = std::find_if(stored.begin(), stored.end(), [&](const SyncRecord &r) {
                    return r.name == item.name && r.zone == zone;
                });
                ASSERT_NE(it, stored.end()) << "not saved";
                EXPECT_EQ((*it)[QStringLiteral("body")], SyncValue::string(item.body));
                EXPECT_TRUE(it->changeTag.has_value());
                stored.erase(it);
                break;
            }
            case Outcome::Kind::deleted:
                // Unlike a save, a delete must not turn up among the refusals as well. Deleting a
                // record that was never there is expected to count as deleted.
                EXPECT_TRUE(sent->deleted.contains(ref)) << "not deleted";
                EXPECT_FALSE(sent->failed.contains(ref));
                break;
            case Outcome::Kind::failed: {
                // Must stop here when there is no refusal, because the next line dereferences what
                // it finds.
                ASSERT_TRUE(sent->failed.contains(ref)) << "not refused";
                const SyncError &error = *sent->failed.constFind(ref);
                EXPECT_EQ(SyncError::caseName(error.kind()), SyncError::caseName(item.expect.error));
                if (item.expect.serverBody) {
                    ASSERT_NE(error.serverRecord(), nullptr);
                    EXPECT_EQ((*error.serverRecord())[QStringLiteral("body")],
                              SyncValue::string(*item.expect.serverBody));
                    EXPECT_EQ(error.serverRecord()->zone, zone); // in the sender's own terms
                }
                break;
            }
            }
        };
        for (const Item &item : step.saves)
            check(item);
        for (const Item &item : step.deletes)
            check(item);
        EXPECT_TRUE(stored.isEmpty()) << "saved more than expected";
    }

    // Takes one page and moves the user's token on, so the next call continues where this one
    // ended. A failed fetch is noted and leaves token and tags as they were; it can't be an
    // ASSERT_, since the method returns a value.
    SyncFetchResult fetchPage(const QString &user)
    {
        const auto page = m_world.transport(user).fetchChanges(m_users[user].token);
        EXPECT_TRUE(page.ok()) << page.error().description().toStdString();
        if (!page.ok())
            return {};
        EXPECT_TRUE(page->token.has_value());
        m_users[user].token = page->token;
        for (const SyncRecord &r : page->changed)
            learn(user, r);
        // Done after the changes, so a record in both lists ends without a tag. Tags of removed
        // zones are kept, and a scenario needs that: bob still saves "Note:t" with his known tag
        // after losing the zone, and must get zoneNotFound.
        for (const SyncRef &ref : page->deleted)
            m_users[user].tags.remove(key(ref.zone, ref.name));
        return page.value();
    }

    void fetchAll(const Step &step)
    {
        const QString &user = step.user;
        QMap<QString, QString> changed; // "name @ zone" → "body by author"
        QSet<QString> deletedNow;
        QSet<QString> removed;
        QMap<QString, QString> shares;
        for (int page = 0;; ++page) {
            // Ends a transport that keeps promising more after 100 pages, instead of looping
            // forever.
            ASSERT_LT(page, 100) << "the fetch never said it was done";
            const SyncFetchResult r = fetchPage(user);
            // A page that says more is coming must have brought something.
            if (r.moreComing) {
                // Removed zones alone don't count as progress.
                ASSERT_FALSE(r.changed.isEmpty() && r.deleted.isEmpty()) << "a page that made no progress";
            }
            for (const SyncRecord &rec : r.changed) {
                const QString at = rec.name + " @ " + rec.zone;
                // Shares arrive among the changed records. They are set apart by zone and skipped
                // before the body is read, so the table lists them as a zone with its permission.
                if (rec.type == SyncRecordName::shareType) {
                    shares.insert(rec.zone, rec[QStringLiteral("permission")]->string().value_or(QString()));
                    continue;
                }
                changed.insert(at,
                               rec[QStringLiteral("body")]->string().value_or(QString()) + " by " + author(rec, user));
                // The last news of a record wins across pages: changed on page one and deleted on
                // page two leaves it in deletedNow alone, and the other way round in `changed`
                // alone. Within a page the deletions are applied last.
                deletedNow.remove(at);
            }
            for (const SyncRef &ref : r.deleted) {
                const QString at = ref.name + " @ " + ref.zone;
                changed.remove(at);
                deletedNow.insert(at);
            }
            for (const QString &zone : r.removedZones)
                removed.insert(zone);
            if (!r.moreComing)
                break;
        }

        QMap<QString, QString> wantChanged;
        // Put in the same form as what was received, with the zone as this user's transport names
        // it. The maps must match exactly, so an extra record fails as much as a missing one.
        for (const Seen &s : step.fetched.changed)
            wantChanged.insert(s.name + " @ " + zoneString(s.zone, user), s.body + " by " + s.author);
        EXPECT_EQ(changed, wantChanged);
        QSet<QString> wantDeleted;
        for (const Gone &g : step.fetched.deleted)
            wantDeleted.insert(g.name + " @ " + zoneString(g.zone, user));
        EXPECT_EQ(deletedNow, wantDeleted);
        QSet<QString> wantRemoved;
        for (const Zone &z : step.fetched.removedZones)
            wantRemoved.insert(zoneString(z, user));
        EXPECT_EQ(removed, wantRemoved);
        QMap<QString, QString> wantShares;
        for (const auto &[zone, permission] : step.fetched.shares) {
            QString want = permission;
            // Such a world tells each user their own permission, so the table's value is replaced.
            // In the read-only scenario the table says "readOnly" for alice too, but as the owner
            // she must see "readWrite". With three people the table says "readWrite" for bob, who
            // was given read access, so he must see "readOnly". A user without a grant counts as
            // read-only.
            if (m_world.sharesSpeakToEachUser())
                want = zone.owner == user || m_grants.value(key(zone.owner, zone.name)).value(user)
                    ? QStringLiteral("readWrite")
                    : QStringLiteral("readOnly");
            wantShares.insert(zoneString(zone, user), want);
        }
        EXPECT_EQ(shares, wantShares);
    }

    void fetchPages(const Step &step)
    {
        for (qsizetype i = 0; i < step.pageSizes.size(); ++i) {
            SCOPED_TRACE(i);
            const SyncFetchResult r = fetchPage(step.user);
            // Share records count here too, as they are among the changed ones. For the sizes {2,
            // 2, 1} the first two pages must say more is coming and the third must not; {0} asks
            // for one empty page that ends the fetch.
            EXPECT_EQ(r.changed.size() + r.deleted.size(), step.pageSizes[i]);
            EXPECT_EQ(r.moreComing, i + 1 < step.pageSizes.size());
        }
    }

    World &m_world;
    // Entries appear on first use, so a user starts with no token and no tags.
    QHash<QString, UserState> m_users;
    QHash<QString, QHash<QString, bool>> m_grants; // owner + "\n" + zone name → member → may write
};

// Readable table rows.
Zone main(const QString &owner)
{
    // An empty name means the owner's main zone; zoneString() relies on that.
    return Zone{QString(), owner};
}
Zone trip()
{
    // The one zone the scenarios share with others, owned by alice.
    return Zone{QStringLiteral("Trip"), QStringLiteral("alice")};
}
using K = SyncError::Kind;

} // namespace

// Built on the first call and kept until the program ends, so references to a scenario stay valid.
// A row is a name, the options for the World and the steps. The lists in a fetch are, in order,
// changed records, deleted records, removed zones and shares; those left off at the end are
// expected to be empty.
const QList<Scenario> &all()
{
    // The rules the rows hold a transport to: a save without a tag goes through only if no record
    // is stored, one with an old tag gets serverRecordChanged with the stored body, and one with a
    // tag for a missing record gets unknownItem. A delete without a tag goes through whatever is
    // stored, while a wrong tag is refused. Without access to a zone, a save gets zoneNotFound but
    // a delete still counts as deleted. A share is reported again to those who have the zone when
    // another member is added.
    static const QList<Scenario> scenarios = {
        {"EachUsersMainZoneIsTheirOwn",
         {},
         {save("alice", main("alice"), "Note:1", "alice's", Tag::none, saved()),
          save("bob", main("bob"), "Note:1", "bob's", Tag::none, saved()),
          fetch("alice", {{{"Note:1", main("alice"), "alice's", "alice"}}}),
          fetch("bob", {{{"Note:1", main("bob"), "bob's", "bob"}}})}},

        {"ChangeTagsDecideWhetherASaveOrADeleteGoesThrough",
         {},
         {save("alice", main("alice"), "Note:n", "x", Tag::bogus, failed(K::unknownItem)),
          save("alice", main("alice"), "Note:n", "v1", Tag::none, saved()),
          save("alice", main("alice"), "Note:n", "v2", Tag::none, failed(K::serverRecordChanged, "v1")),
          save("alice", main("alice"), "Note:n", "v2", Tag::bogus, failed(K::serverRecordChanged, "v1")),
          save("alice", main("alice"), "Note:n", "v2", Tag::known, saved()),
          remove("alice", main("alice"), "Note:n", Tag::bogus, failed(K::serverRecordChanged, "v2")),
          remove("alice", main("alice"), "Note:n", Tag::none, deleted()),
          remove("alice", main("alice"), "Note:never", Tag::none, deleted()),
          save("alice", main("alice"), "Note:n", "v3", Tag::bogus, failed(K::unknownItem)),
          save("alice", main("alice"), "Note:n", "v3", Tag::none, saved()),
          fetch("alice", {{{"Note:n", main("alice"), "v3", "alice"}}})}},

        {"ABatchSavesBeforeItDeletesAndStoresARecordOnce",
         {},
         {save("alice", main("alice"), "Note:d", "v1", Tag::none, saved()),
          send("alice", main("alice"),
               {{"Note:d", "v2", Tag::known, saved()},
                {"Note:d", "v3", Tag::known, failed(K::serverRecordChanged, "v2")},
                {"Note:e", "e1", Tag::none, saved()}},
               {{"Note:e", "", Tag::none, deleted()}}),
          fetch("alice", {{{"Note:d", main("alice"), "v2", "alice"}}, {{"Note:e", main("alice")}}})}},

        {"TheLaterOfTwoWritersLearnsOfTheEarlier",
         {},
         {save("alice", trip(), "Note:plan", "one", Tag::none, saved()), share("Trip", "alice", "bob", true),
          fetch("bob", {{{"Note:plan", trip(), "one", "alice"}}, {}, {}, {{trip(), "readWrite"}}}),
          save("alice", trip(), "Note:plan", "two", Tag::known, saved()),
          save("bob", trip(), "Note:plan", "bob's", Tag::known, failed(K::serverRecordChanged, "two")),
          save("bob", trip(), "Note:plan", "bob's", Tag::known, saved()),
          fetch("alice", {{{"Note:plan", trip(), "bob's", "bob"}}, {}, {}, {{trip(), "readWrite"}}}),
          fetch("bob", {{{"Note:plan", trip(), "bob's", "bob"}}})}},

        {"AReadOnlyMemberReadsButCantWrite",
         {},
         {save("alice", trip(), "Note:r", "read me", Tag::none, saved()), share("Trip", "alice", "bob", false),
          fetch("bob", {{{"Note:r", trip(), "read me", "alice"}}, {}, {}, {{trip(), "readOnly"}}}),
          save("bob", trip(), "Note:r", "edited", Tag::known, failed(K::permissionFailure)),
          save("bob", trip(), "Note:mine", "new", Tag::none, failed(K::permissionFailure)),
          remove("bob", trip(), "Note:r", Tag::known, failed(K::permissionFailure)),
          fetch("alice", {{{"Note:r", trip(), "read me", "alice"}}, {}, {}, {{trip(), "readOnly"}}})}},

        {"SomeoneAZoneIsntSharedWithSeesNothingOfIt",
         {},
         {save("alice", trip(), "Note:r", "private", Tag::none, saved()), share("Trip", "alice", "bob", true),
          save("carol", trip(), "Note:r", "carol's", Tag::none, failed(K::zoneNotFound)),
          remove("carol", trip(), "Note:r", Tag::none, deleted()), fetch("carol", {}),
          fetch("bob", {{{"Note:r", trip(), "private", "alice"}}, {}, {}, {{trip(), "readWrite"}}})}},

        {"ThreePeopleShareOneZone",
         {},
         {save("alice", trip(), "Note:a", "from alice", Tag::none, saved()), share("Trip", "alice", "bob", false),
          share("Trip", "alice", "carol", true), save("carol", trip(), "Note:c", "from carol", Tag::none, saved()),
          save("bob", trip(), "Note:b", "from bob", Tag::none, failed(K::permissionFailure)),
          fetch("alice",
                {{{"Note:a", trip(), "from alice", "alice"}, {"Note:c", trip(), "from carol", "carol"}},
                 {},
                 {},
                 {{trip(), "readWrite"}}}),
          remove("carol", trip(), "Note:a", Tag::none, deleted()), fetch("alice", {{}, {{"Note:a", trip()}}}),
          fetch("bob",
                {{{"Note:c", trip(), "from carol", "carol"}}, {{"Note:a", trip()}}, {}, {{trip(), "readWrite"}}}),
          fetch("carol",
                {{{"Note:c", trip(), "from carol", "carol"}}, {{"Note:a", trip()}}, {}, {{trip(), "readWrite"}}})}},

        {"AFetchFromScratchHearsOfDeletions",
         {},
         {save("alice", main("alice"), "Note:x", "x", Tag::none, saved()),
          remove("alice", main("alice"), "Note:x", Tag::none, deleted()),
          fetch("alice", {{}, {{"Note:x", main("alice")}}})}},

        {"PagesOfChangesAdvanceWithTheirTokens",
         {50, 2},
         {save("alice", main("alice"), "Note:1", "1", Tag::none, saved()),
          save("alice", main("alice"), "Note:2", "2", Tag::none, saved()),
          save("alice", main("alice"), "Note:3", "3", Tag::none, saved()),
          save("alice", main("alice"), "Note:4", "4", Tag::none, saved()),
          save("alice", main("alice"), "Note:5", "5", Tag::none, saved()), pages("alice", {2, 2, 1}),
          pages("alice", {0}), save("alice", main("alice"), "Note:2", "2b", Tag::known, saved()), pages("alice", {1})}},

        {"AMemberWhoLosesAZoneHearsOfItOnce",
         {},
         {save("alice", trip(), "Note:t", "x", Tag::none, saved()), share("Trip", "alice", "bob", true),
          fetch("bob", {{{"Note:t", trip(), "x", "alice"}}, {}, {}, {{trip(), "readWrite"}}}),
          unshare("Trip", "alice", "bob"), fetch("bob", {{}, {}, {trip()}}), fetch("bob", {}),
          save("bob", trip(), "Note:t", "y", Tag::known, failed(K::zoneNotFound))}},

        {"AZoneSharedLaterIsHandedOutWholeAndEveryPageMakesProgress",
         {50, 2},
         {save("bob", main("bob"), "Note:own", "b", Tag::none, saved()),
          fetch("bob", {{{"Note:own", main("bob"), "b", "bob"}}}),
          save("alice", trip(), "Note:1", "1", Tag::none, saved()),
          save("alice", trip(), "Note:2", "2", Tag::none, saved()),
          save("alice", trip(), "Note:3", "3", Tag::none, saved()),
          save("alice", trip(), "Note:4", "4", Tag::none, saved()),
          save("alice", trip(), "Note:5", "5", Tag::none, saved()),
          save("bob", main("bob"), "Note:own2", "b2", Tag::none, saved()), share("Trip", "alice", "bob", false),
          save("bob", main("bob"), "Note:own3", "b3", Tag::none, saved()),
          fetch("bob",
                {{{"Note:1", trip(), "1", "alice"},
                  {"Note:2", trip(), "2", "alice"},
                  {"Note:3", trip(), "3", "alice"},
                  {"Note:4", trip(), "4", "alice"},
                  {"Note:5", trip(), "5", "alice"},
                  {"Note:own2", main("bob"), "b2", "bob"},
                  {"Note:own3", main("bob"), "b3", "bob"}},
                 {},
                 {},
                 {{trip(), "readOnly"}}}),
          fetch("bob", {})}},
    };
    return scenarios;
}

// Each call gets its own World, so nothing carries over between scenarios. The factory must not
// answer null, as the result is dereferenced at once. The World is declared before the Runner,
// which holds a reference to it, and so outlives it.
void run(const Scenario &scenario, const WorldFactory &makeWorld)
{
    const std::unique_ptr<World> world = makeWorld(scenario.options);
    Runner runner(*world);
    for (qsizetype i = 0; i < scenario.steps.size(); ++i) {
        // Counts from 1, so a failure names the step by its place in the scenario's row.
        SCOPED_TRACE(QStringLiteral("step %1").arg(i + 1).toStdString());
        runner.run(scenario.steps[i]);
        // ASSERT_ leaves only the function it stands in, so a fatal failure has to be asked for
        // here. The rest is skipped because later steps depend on what this one should have left
        // behind; after a failed EXPECT_ the scenario goes on.
        if (testing::Test::HasFatalFailure())
            return;
    }
}

} // namespace TransportScenarios
