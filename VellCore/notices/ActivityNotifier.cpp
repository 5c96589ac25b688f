/*
 * Turns changes recorded by NoteActivity into delayed desktop notices, and a click on a notice
 * into opening its note. notify() drops the user's own changes and those made while the
 * application is active, finds the note, applies the zone's level and parks a request in m_waiting
 * under an identifier made from the note's id. The timer of that entry leads to deliver(), and a
 * quit leads to postWaiting(), which empties the same map. respond() reads back the id that
 * notify() put into the request and hands it to open(), which retries until the note is there or
 * time is up.
 */
#include "notices/ActivityNotifier.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonObject>
#include <QTimer>
#include <utility>

#include "agents/base/AgentContext.h"
#include "agents/log/NoteActivity.h"
#include "kitchen/ShoppingList.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/NotificationCenter.h"
#include "platform/Platform.h"
#include "reminders/TaskReveal.h"
#include "store/NoteStore.h"
#include "sync/LocalStore.h"
#include "sync/StoredNote.h"
#include "sync/SyncController.h"

// The request can be overwritten while its timer runs: the timer knows the identifier alone, so
// deliver() picks up whatever request is current.
struct ActivityNotifier::Waiting
{
    NotificationRequest request;
    QTimer timer;
};

// These strings are what setLevel() stores, so changing one makes levels saved under it read as
// unknown.
QString ActivityNotifier::rawValue(Level level)
{
    switch (level) {
    case Level::all: return QStringLiteral("all");
    case Level::shoppingLists: return QStringLiteral("shoppingLists");
    case Level::off: return QStringLiteral("off");
    }
    return QString();
}

QString ActivityNotifier::title(Level level)
{
    switch (level) {
    case Level::all: return QStringLiteral("All Changes");
    case Level::shoppingLists: return QStringLiteral("Shopping Lists Only");
    case Level::off: return QStringLiteral("Off");
    }
    return QString();
}

// The inverse of rawValue(), found by trying allLevels(); a level missing from that list could be
// saved but not read back.
std::optional<ActivityNotifier::Level> ActivityNotifier::level(const QString &raw)
{
    for (Level l : allLevels()) {
        if (rawValue(l) == raw)
            return l;
    }
    return std::nullopt;
}

ActivityNotifier &ActivityNotifier::shared()
{
    // Made on first use and never deleted, so references to it stay valid until the process ends.
    static auto *notifier
        = new ActivityNotifier(Defaults::standard(), NotificationCenter::shared(),
                               {[]() -> NoteStore * { return &AgentContext::current().store; },
                                [] {
                                    // Without a QGuiApplication there is no window to be in front,
                                    // so this gives false and notices go out.
                                    return qobject_cast<QGuiApplication *>(QCoreApplication::instance())
                                        && QGuiApplication::applicationState() == Qt::ApplicationActive;
                                },
                                [](const QUuid &id) -> std::optional<std::pair<QString, QString>> {
                                    const std::shared_ptr<LocalStore> store = SyncController::shared().store();
                                    if (!store)
                                        return std::nullopt;
                                    const auto note = store->note(id);
                                    if (!note || !note.value())
                                        return std::nullopt;
                                    return std::pair{note.value()->title, note.value()->body};
                                }});
    return *notifier;
}

ActivityNotifier::ActivityNotifier(Defaults &defaults, NotificationCenter &center, Context context, int delayMs,
                                   QObject *parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_center(center)
    , m_context(std::move(context))
    , m_delayMs(delayMs)
{ }

void ActivityNotifier::start()
{
    // A second connection would run notify() twice for each change.
    if (m_started)
        return;
    m_started = true;
    connect(&NoteActivity::shared(), &NoteActivity::recorded, this, &ActivityNotifier::notify);
    if (auto *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &ActivityNotifier::postWaiting);
}

ActivityNotifier::Level ActivityNotifier::levelForZone(const QString &zone) const
{
    // A zone without an entry, a value that isn't a string and an unknown string all fall back to
    // shopping lists only.
    const QJsonValue raw = m_defaults.object(levelsKey).value_or(QJsonObject()).value(zone);
    return raw.isString() ? level(raw.toString()).value_or(Level::shoppingLists) : Level::shoppingLists;
}

void ActivityNotifier::setLevel(Level level, const QString &zone)
{
    // Reads the whole object and writes it back with one entry changed, so the levels of other
    // zones are kept.
    QJsonObject levels = m_defaults.object(levelsKey).value_or(QJsonObject());
    levels.insert(zone, rawValue(level));
    m_defaults.setValue(levelsKey, levels);
}

void ActivityNotifier::notify(const NoteChange &change)
{
    if (change.mine || (m_context.isActive && m_context.isActive()))
        return;
    // Asked for anew on each change, as the context may give another store later, or none.
    NoteStore *notes = m_context.notes ? m_context.notes() : nullptr;
    std::optional<Note> found;
    if (notes) {
        for (const Note &note : notes->notes()) {
            if (note.id() == change.noteID) {
                found = note;
                break;
            }
        }
        // A mirrored copy has ids of its own; its synced path is the row's.
        if (!found) {
            for (const Note &note : notes->notes()) {
                if (NoteActivity::syncedPath(note) == change.relPath) {
                    found = note;
                    break;
                }
            }
        }
    }
    // The sync database is asked just when the open library has no such note. Its pair holds the
    // title first, then the text.
    std::optional<std::pair<QString, QString>> stored;
    if (!found && m_context.stored)
        stored = m_context.stored(change.noteID);

    // Comes after the lookup because the shopping list level needs the note's text. A note found
    // in neither place can't be shown to be a shopping list, so it gets no notice at that level.
    switch (levelForZone(change.zone)) {
    case Level::off: return;
    case Level::shoppingLists:
        if (found ? !ShoppingList::isShoppingList(*found) : !(stored && ShoppingList::isShoppingList(stored->second)))
            return;
        break;
    case Level::all: break;
    }

    NotificationRequest request;
    // Built from the id in the change, so later changes of the same note meet in one slot.
    request.identifier = QStringLiteral("activity-") + change.noteID.toString(QUuid::WithoutBraces).toUpper();
    if (found)
        request.title = found->title();
    else if (stored && !stored->first.isEmpty())
        request.title = stored->first;
    else
        request.title = QFileInfo(change.relPath).completeBaseName();
    request.body = change.author + u' ' + change.summary();
    // Holds the library's own id if the note was found there, as a copy found by its path has
    // another id than the change and a click must open that copy.
    request.userInfo.insert(noteInfo, (found ? found->id() : change.noteID).toString(QUuid::WithoutBraces).toUpper());
    request.silent = true;

    // A newer change of the note replaces the notice still waiting, and waits its own minute.
    std::shared_ptr<Waiting> &slot = m_waiting[request.identifier];
    // The timer is connected once, when the slot is made; connecting it again for later changes
    // would call deliver() several times.
    if (!slot) {
        slot = std::make_shared<Waiting>();
        slot->timer.setSingleShot(true);
        const QString id = request.identifier;
        connect(&slot->timer, &QTimer::timeout, this, [this, id] { deliver(id); });
    }
    slot->request = request;
    // Starting a running timer restarts it. With the default delay, changes at 0 s and 40 s give
    // one notice at 100 s, with the second change's text.
    slot->timer.start(m_delayMs);
}

void ActivityNotifier::deliver(const QString &identifier)
{
    // Taking the entry out frees the slot, so the next change of the note starts a new notice.
    const std::shared_ptr<Waiting> waiting = m_waiting.take(identifier);
    if (waiting)
        m_center.add(waiting->request);
}

void ActivityNotifier::postWaiting()
{
    // Empties the map first, so deliver() finds nothing to show a second time.
    const QHash<QString, std::shared_ptr<Waiting>> waiting = std::exchange(m_waiting, {});
    // No event loop follows a quit: each is shown and answered before the next, all of them
    // within one bound, so a server that doesn't answer holds the quit up no longer than that.
    QElapsedTimer spent;
    spent.start();
    for (const std::shared_ptr<Waiting> &notice : waiting) {
        notice->timer.stop();
        // What earlier notices used up is taken off: after one that took 300 ms, the next gets the
        // bound less 300. Once nothing is left, the remaining notices are dropped.
        const qint64 left = NotificationCenter::quitBoundMs - spent.elapsed();
        if (left <= 0)
            break;
        m_center.showNow(notice->request, int(left));
    }
}

void ActivityNotifier::open(const QUuid &noteID, std::function<void()> done, const QDateTime &deadline)
{
    Platform::activate();
    NoteStore *notes = m_context.notes ? m_context.notes() : nullptr;
    // A note still on its way from the server is looked for again, for a while.
    if ((!notes || !notes->note(noteID)) && Clock::now() < deadline) {
        // Tied to this object, so a retry ends with it and `done` is then not called. Each retry
        // asks for the store again.
        QTimer::singleShot(openRetryMs, this,
                           [this, noteID, done = std::move(done), deadline] { open(noteID, done, deadline); });
        return;
    }
    // Also reached when the deadline passes without the note, so `done` runs either way and
    // doesn't tell whether the note was found.
    TaskReveal::shared().post(noteID, 0);
    if (done)
        done();
}

void ActivityNotifier::respond(const QVariantMap &userInfo)
{
    // A missing or malformed id parses to a null one, and the click is then ignored.
    const QUuid id = QUuid::fromString(userInfo.value(noteInfo).toString());
    if (id.isNull())
        return;
    // Eight seconds at 200 ms a try make about 40 tries at most.
    open(id, {}, Clock::now().addSecs(openWaitSeconds));
}
