/*
 * Talks to the desktop portal over D-Bus without ever blocking on it. Shortcuts given to bind()
 * wait in a list while the portal is asked for its version, then while a session is made, and are
 * sent together once a session handle is there. Session and bind results come back as Response
 * signals on a request path worked out beforehand from our bus name and a token. Later presses
 * arrive as Activated signals and are passed on when they belong to our session.
 */
#include "postitwindows/PortalShortcuts.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>

// One shortcut as the portal takes and gives them: an id and its properties, a(sa{sv}).
struct PortalShortcut
{
    QString id;
    QVariantMap properties;
};

// Writes the id, then the properties, inside one structure; the order makes the D-Bus signature
// (sa{sv}), and the reader below has to match it.
static QDBusArgument &operator<<(QDBusArgument &arg, const PortalShortcut &s)
{
    arg.beginStructure();
    arg << s.id << s.properties;
    arg.endStructure();
    return arg;
}

static const QDBusArgument &operator>>(const QDBusArgument &arg, PortalShortcut &s)
{
    arg.beginStructure();
    arg >> s.id >> s.properties;
    arg.endStructure();
    return arg;
}

Q_DECLARE_METATYPE(PortalShortcut)

namespace {
const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");
} // namespace

PortalShortcuts::PortalShortcuts(QDBusConnection bus, QObject *parent, int answerBoundMs)
    : QObject(parent)
    , m_bus(std::move(bus))
    , m_answerBoundMs(answerBoundMs)
{
    // Both types need their D-Bus operators registered before sendBind() can put the list into a
    // message through a QVariant.
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<QList<PortalShortcut>>();
}

void PortalShortcuts::checkAvailable()
{
    // m_available is an optional, so this asks whether an answer exists, not whether it was yes: a
    // known no also prevents a second question.
    if (m_available || m_checking)
        return;
    if (!m_bus.isConnected()) {
        m_available = false;
        emit answered(false);
        return;
    }
    m_checking = true;
    // The portal answers for every interface it has; the version property says whether this is
    // one. A portal still starting may take a moment, and a hung one never answers: nothing waits.
    QDBusMessage get = QDBusMessage::createMethodCall(service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << interface << QStringLiteral("version");
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(get, m_answerBoundMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        // The watcher is the sender of the running signal, so it is deleted later, from the event
        // loop.
        w->deleteLater();
        m_checking = false;
        // Any proper reply counts as yes, whatever version it holds; an error reply, which a
        // timeout also produces, counts as no.
        m_available = w->reply().type() == QDBusMessage::ReplyMessage;
        emit answered(*m_available);
        // Shortcuts may have been queued while the question was open; without this they would wait
        // until the next bind().
        if (*m_available && !m_wanted.isEmpty())
            createSession();
    });
}

// Builds the path on which the portal will answer a request. The leading colon of our unique bus
// name goes and dots become underscores: ":1.42" with token "tobu1" ends in "1_42/tobu1".
QString PortalShortcuts::requestPath(const QString &token) const
{
    QString sender = m_bus.baseService().mid(1);
    sender.replace(u'.', u'_');
    return QStringLiteral("/org/freedesktop/portal/desktop/request/") + sender + u'/' + token;
}

// Queues first, then takes the next step the state allows: send, open a session, or ask. After a
// known no the entry just stays in the list.
void PortalShortcuts::bind(const QString &id, const QString &description, const QString &trigger)
{
    m_wanted << Wanted{id, description, trigger};
    if (!m_session.isEmpty()) {
        sendBind();
        return;
    }
    // An empty optional doesn't equal true, so yes, no and not yet asked stay three separate cases
    // here.
    if (m_available == true)
        createSession();
    else if (!m_available)
        checkAvailable(); // the session is made once the portal said it offers shortcuts
}

void PortalShortcuts::createSession()
{
    // Several bind() calls can come before the handle does; this keeps them to one session
    // request.
    if (m_creating || !m_session.isEmpty())
        return;
    m_creating = true;
    // The counter is shared with sendBind(), so no two requests listen on the same path: a session
    // asked for with "tobu1" is followed by a bind with "tobu2".
    const QString token = QStringLiteral("tobu%1").arg(++m_tokens);
    // Listen before asking, so a quick answer isn't missed.
    m_bus.connect(service, requestPath(token), kRequest, QStringLiteral("Response"), this,
                  SLOT(onSessionCreated(uint, QVariantMap)));
    m_bus.connect(service, path, interface, QStringLiteral("Activated"), this,
                  SLOT(onActivated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
    QDBusMessage create = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("CreateSession"));
    create << QVariantMap{{QStringLiteral("handle_token"), token},
                          {QStringLiteral("session_handle_token"), QStringLiteral("tobu")}};
    m_bus.asyncCall(create);
}

void PortalShortcuts::onSessionCreated(uint response, const QVariantMap &results)
{
    // Cleared on failure too, so a later bind() can try again with the shortcuts still queued.
    m_creating = false;
    if (response != 0)
        return;
    const QVariant handle = results.value(QStringLiteral("session_handle"));
    // The handle is accepted both as an object path and as a plain string.
    m_session = handle.canConvert<QDBusObjectPath>() && handle.metaType() == QMetaType::fromType<QDBusObjectPath>()
        ? handle.value<QDBusObjectPath>().path()
        : handle.toString();
    if (!m_session.isEmpty())
        sendBind();
}

void PortalShortcuts::sendBind()
{
    if (m_wanted.isEmpty())
        return;
    QList<PortalShortcut> shortcuts;
    for (const Wanted &w : std::as_const(m_wanted))
        shortcuts << PortalShortcut{
            w.id, {{QStringLiteral("description"), w.description}, {QStringLiteral("preferred_trigger"), w.trigger}}};
    // Emptied once copied into the message, so a shortcut bound later goes out without repeating
    // these. A refused bind doesn't put them back.
    m_wanted.clear();
    const QString token = QStringLiteral("tobu%1").arg(++m_tokens);
    m_bus.connect(service, requestPath(token), kRequest, QStringLiteral("Response"), this,
                  SLOT(onBound(uint, QVariantMap)));
    QDBusMessage bindCall = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("BindShortcuts"));
    bindCall << QVariant::fromValue(QDBusObjectPath(m_session)) << QVariant::fromValue(shortcuts) << QString()
             << QVariantMap{{QStringLiteral("handle_token"), token}};
    m_bus.asyncCall(bindCall);
}

void PortalShortcuts::onBound(uint response, const QVariantMap &results)
{
    if (response != 0)
        return;
    QStringList ids;
    const QDBusArgument list = results.value(QStringLiteral("shortcuts")).value<QDBusArgument>();
    // A result without the list gives an argument of another type; the loop is skipped and bound()
    // is emitted with no ids.
    if (list.currentType() == QDBusArgument::ArrayType) {
        list.beginArray();
        while (!list.atEnd()) {
            PortalShortcut s;
            // Each read moves the argument on by one structure, which is what brings atEnd()
            // about.
            list >> s;
            ids << s.id;
        }
        list.endArray();
    }
    emit bound(ids);
}

void PortalShortcuts::onActivated(const QDBusObjectPath &session, const QString &id, qulonglong, const QVariantMap &)
{
    // Only our own session's shortcuts.
    if (session.path() == m_session)
        emit activated(id);
}
