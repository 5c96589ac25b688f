/*
 * Holds notification requests until their minute and then shows them through the desktop's
 * notification server over D-Bus. A request goes from add() into m_pending; arm() sets one timer
 * for the earliest, deliverDue() takes out what is due, and show() sends it. Only when the server
 * answers with an id does it enter m_shown, where a later action, reply or close signal finds it.
 * Calls to the server are asynchronous, so their results arrive through the event loop. A change
 * of the bus name's owner empties m_shown and the known capabilities.
 */
#include "NotificationCenter.h"

#include <algorithm>
#include <limits>

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QGuiApplication>

#include "platform/Clock.h"
#include "platform/CorePerf.h"

namespace {
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
// The action key of the reply field in the notification protocol.
const QString kInlineReply = QStringLiteral("inline-reply");

// Requests fire at the start of their minute. Zone offsets are whole minutes, so the minute
// boundaries of the epoch are those of the wall clock.
qint64 minuteStart(const QDateTime &date)
{
    // The second modulo makes the remainder positive for times before 1970 as well. 125000 gives
    // 120000, and -1 has the remainder 59999 and gives -60000, where a plain modulo would give 0.
    const qint64 ms = date.toMSecsSinceEpoch();
    return ms - ((ms % 60000) + 60000) % 60000;
}

bool isDue(const NotificationRequest &request, qint64 nowMs)
{
    // A request without a valid date is due at once.
    return !request.fireDate.isValid() || minuteStart(request.fireDate) <= nowMs;
}
} // namespace

NotificationCenter &NotificationCenter::shared()
{
    // Never deleted, so it outlives every static object that might still use it at exit.
    static auto *center = new NotificationCenter(QDBusConnection::sessionBus());
    return *center;
}

NotificationCenter::NotificationCenter(const QDBusConnection &bus, QObject *parent) : QObject(parent), m_bus(bus)
{
    // One shot is enough, since deliverDue() arms the timer again. Qt's default coarse timer may
    // be off by 5% of the interval, three minutes for a wait of an hour, hence the precise type.
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &NotificationCenter::deliverDue);
    if (!m_bus.isConnected())
        return;
    // Naming the server means the bus delivers only the owner's signals; the slots check again.
    for (const auto &[name, slot] : {std::pair{"ActionInvoked", SLOT(onActionInvoked(uint, QString, QDBusMessage))},
                                     std::pair{"NotificationReplied", SLOT(onReplied(uint, QString, QDBusMessage))},
                                     std::pair{"NotificationClosed", SLOT(onClosed(uint, uint, QDBusMessage))}})
        m_bus.connect(serviceName, kPath, kInterface, QLatin1String(name), this, slot);
    // The watcher is set up before the current owner is asked for, so a change between the two
    // isn't missed.
    m_watcher = new QDBusServiceWatcher(serviceName, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString &, const QString &, const QString &owner) { ownerChanged(owner); });
    auto *lookup
        = new QDBusPendingCallWatcher(m_bus.interface()->asyncCall(QStringLiteral("GetNameOwner"), serviceName), this);
    connect(lookup, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        const QDBusPendingReply<QString> reply = *w;
        // If the watcher has already named an owner, that news is kept and this answer is dropped.
        if (!reply.isError() && m_owner.isEmpty())
            ownerChanged(reply.value());
        w->deleteLater();
    });
}

NotificationCenter::~NotificationCenter() = default;

void NotificationCenter::ownerChanged(const QString &owner)
{
    // Hearing of the same owner twice must not forget the notifications it still shows.
    if (owner == m_owner)
        return;
    // Ids are the old server's; a new server knows nothing of them.
    m_shown.clear();
    m_owner = owner;
    m_capabilities.clear();
    // Reads m_owner, so it has to come after the assignment; with no owner it asks nothing and the
    // capabilities stay empty.
    refreshCapabilities();
}

void NotificationCenter::refreshCapabilities()
{
    if (m_owner.isEmpty())
        return;
    const QDBusMessage call
        = QDBusMessage::createMethodCall(serviceName, kPath, kInterface, QStringLiteral("GetCapabilities"));
    // Until the answer comes, and after an error, the capabilities stay as ownerChanged() left
    // them, and show() offers no reply field.
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, answerBoundMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        const QDBusPendingReply<QStringList> reply = *w;
        if (!reply.isError()) {
            const QStringList caps = reply.value();
            m_capabilities = QSet<QString>(caps.cbegin(), caps.cend());
        }
        w->deleteLater();
    });
}

void NotificationCenter::setCategories(const QList<NotificationCategory> &categories)
{
    // Replaces the whole list. show() reads it when a request is delivered and onReplied() when
    // the user answers, so a category must be here at both times, not just when its request is
    // added.
    m_categories = categories;
}

bool NotificationCenter::add(const NotificationRequest &request)
{
    if (request.identifier.isEmpty())
        return false;
    // An identifier is pending at most once: a new request takes the place of the waiting one. One
    // already shown under the same identifier stays on screen.
    removePending({request.identifier});
    m_pending.append(request);
    // Even a request that is due now goes through the timer, so nothing is shown before add() has
    // returned.
    arm();
    return true;
}

void NotificationCenter::removePending(const QStringList &identifiers)
{
    if (identifiers.isEmpty() || m_pending.isEmpty())
        return;
    const QSet<QString> gone(identifiers.cbegin(), identifiers.cend());
    const qsizetype before = m_pending.size();
    // Taking out the earliest request changes when the timer must fire, so it is armed again if
    // anything went.
    m_pending.removeIf([&](const NotificationRequest &r) { return gone.contains(r.identifier); });
    if (m_pending.size() != before)
        arm();
}

void NotificationCenter::removeDelivered(const QStringList &identifiers)
{
    if (identifiers.isEmpty())
        return;
    const QSet<QString> gone(identifiers.cbegin(), identifiers.cend());
    for (auto it = m_shown.begin(); it != m_shown.end();) {
        if (!gone.contains(it->request.identifier)) {
            ++it;
            continue;
        }
        QDBusMessage close
            = QDBusMessage::createMethodCall(serviceName, kPath, kInterface, QStringLiteral("CloseNotification"));
        close << it.key();
        // The answer isn't awaited. The entry is forgotten right away, so the server's close
        // signal finds nothing, and no response is emitted.
        m_bus.asyncCall(close, answerBoundMs);
        it = m_shown.erase(it);
    }
}

QList<NotificationRequest> NotificationCenter::deliveredNotifications() const
{
    QList<const Shown *> shown;
    for (const Shown &s : m_shown)
        shown.append(&s);
    // `order` counts up as the server's answers arrive, so the oldest comes first. The pointers
    // lead into m_shown, which must not change before the copies below are made.
    std::sort(shown.begin(), shown.end(), [](const Shown *a, const Shown *b) { return a->order < b->order; });
    QList<NotificationRequest> out;
    for (const Shown *s : shown)
        out.append(s->request);
    return out;
}

void NotificationCenter::setPresentationFilter(std::function<bool(const NotificationRequest &)> filter)
{
    // Asked once for each request when it falls due; without a filter all are shown. A request it
    // refuses is dropped, not kept for later.
    m_filter = std::move(filter);
}

void NotificationCenter::arm()
{
    m_timer.stop();
    std::optional<qint64> next;
    for (const NotificationRequest &r : std::as_const(m_pending)) {
        // Time 0 lies in the past, so an undated request wins and gives no wait.
        const qint64 at = r.fireDate.isValid() ? minuteStart(r.fireDate) : 0;
        if (!next || at < *next)
            next = at;
    }
    if (!next)
        return;
    const qint64 wait = *next - Clock::now().toMSecsSinceEpoch();
    // At 09:59:10 a request for 10:00:30 counts from 10:00:00, so the wait is 50000 ms. An overdue
    // one gives 0. The timer holds at most 2147483647 ms, nearly 25 days: for a request 30 days
    // off it fires early, deliverDue() finds nothing due and arms it for the remaining 444516353
    // ms.
    m_timer.start(int(std::clamp<qint64>(wait, 0, std::numeric_limits<int>::max())));
}

void NotificationCenter::deliverDue()
{
    const qint64 now = Clock::now().toMSecsSinceEpoch();
    QList<NotificationRequest> due;
    // Due requests leave m_pending before the filter or show() sees them, so a filter that adds or
    // removes requests can't disturb this walk, and none is delivered twice.
    m_pending.removeIf([&](const NotificationRequest &r) {
        if (!isDue(r, now))
            return false;
        due.append(r);
        return true;
    });
    for (const NotificationRequest &r : std::as_const(due)) {
        if (!m_filter || m_filter(r))
            show(r);
    }
    // Needed even when nothing was due, or the requests still waiting would have no timer.
    arm();
}

QVariantMap NotificationCenter::hints(const NotificationRequest &request) const
{
    QVariantMap hints;
    // Critical stays on screen until answered and passes do-not-disturb, as a reminder should.
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(request.timeSensitive ? 2 : 1)));
    // `silent` wins over a sound file. The urgency above must travel as a single byte, which is
    // why it is a uchar and not an int.
    if (request.silent)
        hints.insert(QStringLiteral("suppress-sound"), true);
    else if (!request.soundFile.isEmpty())
        hints.insert(QStringLiteral("sound-file"), request.soundFile);
    if (const QString entry = QGuiApplication::desktopFileName(); !entry.isEmpty())
        hints.insert(QStringLiteral("desktop-entry"), entry);
    return hints;
}

void NotificationCenter::show(const NotificationRequest &request)
{
    if (!m_bus.isConnected())
        return;
    // The protocol wants a flat list of pairs, key then label. The first pair stands for a click
    // on the notification itself; a category with one plain action adds two more entries.
    QStringList actions{defaultAction, QStringLiteral("Open")};
    for (const NotificationCategory &category : std::as_const(m_categories)) {
        if (category.identifier != request.category)
            continue;
        for (const NotificationAction &action : category.actions) {
            if (!action.textInput)
                actions << action.identifier << action.title;
            else if (m_capabilities.contains(kInlineReply))
                actions << kInlineReply << action.title;
        }
    }
    // Servers that take markup would read a "<" in a title as a tag.
    const QString body
        = m_capabilities.contains(QStringLiteral("body-markup")) ? request.body.toHtmlEscaped() : request.body;
    QDBusMessage notify = QDBusMessage::createMethodCall(serviceName, kPath, kInterface, QStringLiteral("Notify"));
    // The order and types are those of the protocol's Notify call. The id 0 replaces no earlier
    // notification, the empty string names no icon, and -1 leaves the time on screen to the
    // server.
    notify << QCoreApplication::applicationName() << uint(0) << QString() << request.title << body << actions
           << hints(request) << int(-1);
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(notify, answerBoundMs), this);
    // The request and the actions are copied into the callback, as deliverDue() has taken the
    // request out of m_pending and its list is gone by then.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, request, actions](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        const QDBusPendingReply<uint> reply = *w;
        if (reply.isError()) {
            // Said once until one shows again; the in-window alarm rings reminders either way.
            if (!m_reportedFailure) {
                const bool silent = reply.error().type() == QDBusError::NoReply
                    || reply.error().type() == QDBusError::Timeout || reply.error().type() == QDBusError::TimedOut;
                qWarning().noquote() << (silent ? QStringLiteral("[Vell] The desktop's notification server doesn't "
                                                                 "answer, so Tobu's notifications aren't shown:")
                                                : QStringLiteral("[Vell] Tobu's notifications can't be shown:"))
                                     << reply.error().message();
            }
            m_reportedFailure = true;
            return;
        }
        m_reportedFailure = false;
        const QString server = reply.reply().service();
        // The answer can come before the owner is known. Noting the sender here makes a later
        // ownerChanged() with the same name return early instead of clearing the entry added
        // below.
        if (m_owner.isEmpty())
            m_owner = server;
        const uint id = reply.value();
        // The actions are stored as offered, so that a later signal is checked against what this
        // notification really showed, even if the categories have changed since.
        m_shown.insert(id, Shown{request, server, actions, ++m_shownCount});
        if (const auto &sink = CorePerf::log(); sink && request.fireDate.isValid())
            sink(CorePerf::line(QStringLiteral("notification on the server after its time"),
                                double(Clock::now().toMSecsSinceEpoch() - minuteStart(request.fireDate))));
        emit delivered(request, id);
    });
}

const NotificationCenter::Shown *NotificationCenter::fromServer(uint id, const QDBusMessage &message) const
{
    // Anyone on the session bus can send these signals: only the server that showed this very
    // notification, while it owns the name, speaks for it.
    const auto it = m_shown.constFind(id);
    // The test for an empty sender matters while no owner is known: two empty names would compare
    // equal. The pointer returned leads into m_shown and holds only until that changes.
    if (it == m_shown.cend() || message.service().isEmpty() || message.service() != m_owner
        || message.service() != it->server)
        return nullptr;
    return &*it;
}

void NotificationCenter::onActionInvoked(uint id, const QString &action, const QDBusMessage &message)
{
    const Shown *shown = fromServer(id, message);
    // An action that wasn't offered is ignored. The reply key is ignored too, since the text
    // arrives with its own signal in onReplied().
    if (!shown || !shown->actions.contains(action) || action == kInlineReply)
        return;
    // The request is copied before the entry goes, as `shown` dangles after the removal. Removing
    // before emitting means a second signal for this id finds nothing, and a handler no longer
    // sees it among the delivered.
    NotificationResponse response{shown->request, action, QString()};
    m_shown.remove(id);
    emit responded(response);
}

void NotificationCenter::onReplied(uint id, const QString &text, const QDBusMessage &message)
{
    const Shown *shown = fromServer(id, message);
    if (!shown || !shown->actions.contains(kInlineReply))
        return;
    // The signal carries only an id and the text, so the action is looked up in the request's
    // category. If several take text the last one wins; if none does any more, the response has an
    // empty action.
    QString action;
    for (const NotificationCategory &category : std::as_const(m_categories)) {
        if (category.identifier != shown->request.category)
            continue;
        for (const NotificationAction &a : category.actions) {
            if (a.textInput)
                action = a.identifier;
        }
    }
    NotificationResponse response{shown->request, action, text};
    m_shown.remove(id);
    emit responded(response);
}

void NotificationCenter::onClosed(uint id, uint, const QDBusMessage &message)
{
    // The reason for closing isn't used, and no response is emitted. After an action or a reply
    // the entry is already gone and this does nothing.
    if (fromServer(id, message))
        m_shown.remove(id);
}
