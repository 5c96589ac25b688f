#pragma once

#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>

#include "sync/SyncTransport.h"

// One table of scenarios that every transport runs unchanged: the in-memory loopback, and the
// sync server's own transport. A scenario is a list of steps by users named "alice", "bob" and
// "carol"; zones are named by their owner, and each user sees them as the transport writes them
// for that user. Change tags are never written out: a user saves with the tag it last received.
namespace TransportScenarios {

// A server with an account for each user, and the transports of those accounts.
class World
{
public:
    virtual ~World() = default;
    // The owner name other users see on `user`'s zones.
    virtual QString accountName(const QString &user) const = 0;
    virtual SyncTransport &transport(const QString &user) = 0;
    virtual void share(const QString &zoneName, const QString &owner, const QString &member, bool canWrite) = 0;
    virtual void unshare(const QString &zoneName, const QString &owner, const QString &member) = 0;
    // Whether the share record tells each user what they themselves may do (the sync server), or
    // one stored record tells every member the permission its latest share granted (the
    // loopback). The table's share permissions are the loopback's; for the other kind each user
    // is expected to see their own.
    virtual bool sharesSpeakToEachUser() const { return false; }
};

struct Options
{
    int maxBatchSize = 50;
    int pageSize = 100;
};
using WorldFactory = std::function<std::unique_ptr<World>(const Options &)>;

// A zone by its name and owner; an empty name is the owner's main zone.
struct Zone
{
    QString name;
    QString owner;
};

enum class Tag {
    none, // no change tag: a new record, or a delete whatever the version
    known, // the tag this user last received for the record
    bogus, // a tag the server never gave out
};

struct Outcome
{
    enum class Kind { saved, deleted, failed } kind;
    SyncError::Kind error = SyncError::Kind::other;
    // For serverRecordChanged: the body of the server's record handed back.
    std::optional<QString> serverBody = std::nullopt;
};
Outcome saved();
Outcome deleted();
Outcome failed(SyncError::Kind error, std::optional<QString> serverBody = std::nullopt);

struct Seen
{
    QString name;
    Zone zone;
    QString body;
    QString author; // the user who saved it
};
struct Gone
{
    QString name;
    Zone zone;
};

// What a fetch through every page hands out, as the user's final view of it.
struct Fetched
{
    QList<Seen> changed = {};
    QList<Gone> deleted = {};
    QList<Zone> removedZones = {};
    // Share records by zone, with the permission they give (not listed: none handed out).
    QList<std::pair<Zone, QString>> shares = {};
};

struct Item
{
    QString name;
    QString body;
    Tag tag;
    Outcome expect;
};

struct Step
{
    enum class Kind { send, share, unshare, fetch, pages, forgetToken } kind;
    QString user;
    Zone zone = {};
    QList<Item> saves = {};
    QList<Item> deletes = {};
    bool canWrite = false;
    Fetched fetched = {};
    QList<int> pageSizes = {}; // changes on each page; all but the last say more is coming
};

Step save(const QString &user, const Zone &zone, const QString &name, const QString &body, Tag tag, Outcome expect);
Step remove(const QString &user, const Zone &zone, const QString &name, Tag tag, Outcome expect);
Step send(const QString &user, const Zone &zone, QList<Item> saves, QList<Item> deletes = {});
Step share(const QString &zoneName, const QString &owner, const QString &member, bool canWrite);
Step unshare(const QString &zoneName, const QString &owner, const QString &member);
Step fetch(const QString &user, Fetched expect);
Step pages(const QString &user, QList<int> sizes);
Step forgetToken(const QString &user);

struct Scenario
{
    const char *name;
    Options options;
    QList<Step> steps;
};

// Test names name the scenario.
inline void PrintTo(const Scenario &scenario, std::ostream *os)
{
    *os << scenario.name;
}

const QList<Scenario> &all();
// Runs the scenario in a new world, reporting every step that went otherwise as a test failure.
void run(const Scenario &scenario, const WorldFactory &makeWorld);

} // namespace TransportScenarios
