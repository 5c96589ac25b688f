#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>

#include "sync/SyncTransport.h"

// One table of whole sync passes that every transport runs unchanged: the in-memory loopback,
// and the sync server's own transport. Devices are named "person@device" ("alice@laptop",
// "alice@desk", "bob@home"): each has its own sync database, attachment folder and engine, and
// the devices of one person share that person's account. A scenario changes the libraries as a
// user would, runs passes, and checks what every device ends up with.
namespace EngineScenarios {

// A server with an account for each person, and transports to it.
class World
{
public:
    virtual ~World() = default;
    // The owner name other people see on `person`'s zones.
    virtual QString accountName(const QString &person) const = 0;
    // A transport of `person`'s account for one of their devices, made once per device.
    virtual std::shared_ptr<SyncTransport> transport(const QString &person, const QString &device, int maxBatchSize,
                                                     int pageSize)
        = 0;
    // Shares `owner`'s zone `zoneName` with `member` under `title`; the member has accepted, so
    // the zone comes with the member's next fetch.
    virtual void share(const QString &zoneName, const QString &title, const QString &owner, const QString &member,
                       bool canWrite)
        = 0;
    virtual void unshare(const QString &zoneName, const QString &owner, const QString &member) = 0;
};
using WorldFactory = std::function<std::unique_ptr<World>()>;

struct Options
{
    int maxBatchSize = 250; // of the transports, and the engines' requested size
    int pageSize = 100;
};

// A note as a device's library shows it.
struct Shown
{
    QString path;
    QString body;
    bool trashed = false;
};

// What a pass must have ended with. Unset values aren't checked.
struct PassExpect
{
    std::optional<qint64> conflicts = std::nullopt;
    std::optional<qint64> pending = std::nullopt;
    // The "merge: …" lines of the sync log during the pass, without "[VellSync] ".
    QStringList mergeLines = {};
};

struct Step
{
    enum class Kind {
        create,
        edit,
        move,
        trash,
        remove,
        pin,
        favorite,
        setting,
        attach,
        detach,
        shareFolder,
        invite,
        uninvite,
        join,
        sync,
        expectLibrary,
        expectMeta,
        expectSetting,
        expectFiles,
        expectFolders,
    } kind;
    QString device; // "person@device"
    QString note = {}; // a note's handle: the same note on every device
    QString text = {};
    QString text2 = {};
    bool flag = false;
    bool flag2 = false;
    QByteArray bytes = {};
    QList<Shown> library = {};
    QMap<QString, QByteArray> files = {};
    QStringList lines = {};
    PassExpect pass = {};
};

Step create(const QString &device, const QString &note, const QString &path, const QString &body);
Step edit(const QString &device, const QString &note, const QString &body);
Step move(const QString &device, const QString &note, const QString &path);
Step trash(const QString &device, const QString &note);
Step remove(const QString &device, const QString &note);
Step pin(const QString &device, const QString &note, bool pinned);
Step favorite(const QString &device, const QString &note, bool favorite);
Step setting(const QString &device, const QString &key, const QString &value);
// A picture file put into the device's attachment folder, then scanned for as the application does.
Step attach(const QString &device, const QString &path, const QByteArray &bytes);
// A picture file deleted from the device's attachment folder.
Step detach(const QString &device, const QString &path);
// The device's person shares the library folder `mount` as their zone `zoneName`.
Step shareFolder(const QString &device, const QString &mount, const QString &zoneName);
Step invite(const QString &zoneName, const QString &title, const QString &owner, const QString &member, bool canWrite);
Step uninvite(const QString &zoneName, const QString &owner, const QString &member);
// The device accepts `owner`'s share of `zoneName`, as an invitation gives it.
Step join(const QString &device, const QString &zoneName, const QString &owner, const QString &title);
Step sync(const QString &device, PassExpect expect = {});
// Every note of the device, trashed ones included.
Step expectLibrary(const QString &device, QList<Shown> notes);
Step expectMeta(const QString &device, const QString &note, bool pinned, bool favorite);
Step expectSetting(const QString &device, const QString &key, const QString &value);
// Every file under the device's attachment folder.
Step expectFiles(const QString &device, QMap<QString, QByteArray> files);
// The device's shared folders, as "mount (owner|member, permission)".
Step expectFolders(const QString &device, QStringList folders);

struct Scenario
{
    const char *name;
    Options options;
    QList<Step> steps;
};

inline void PrintTo(const Scenario &scenario, std::ostream *os)
{
    *os << scenario.name;
}

const QList<Scenario> &all();
// Runs the scenario in a new world, reporting every step that went otherwise as a test failure.
void run(const Scenario &scenario, const WorldFactory &makeWorld);

} // namespace EngineScenarios
