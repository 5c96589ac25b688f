/*
 * Catches system-wide keys by one of two routes, chosen from the Qt platform name when the shared
 * object is first built. Registering hands out a number and files the action under it; a grabbed
 * X11 key finds that number through the native event filter, and a portal key carries it in the
 * tail of its text id. Both routes meet in fire(), the one place where actions run.
 */
#include "postitwindows/GlobalHotKey.h"

#include <QGuiApplication>
#include <QKeySequence>
#include <xcb/xcb.h>

#include "keys/ShortcutTable.h"
#include "postitwindows/PortalShortcuts.h"
#include "postitwindows/XcbKeyGrab.h"

namespace {
const QString kNewPostIt = QStringLiteral("newPostIt");
} // namespace

GlobalHotKey &GlobalHotKey::shared()
{
    // Nothing here deletes the object, so static teardown at exit doesn't run its destructor after
    // the application object is gone.
    static GlobalHotKey *hotKey = new GlobalHotKey();
    return *hotKey;
}

GlobalHotKey::GlobalHotKey()
{
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("xcb")) {
        if (auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
            xcb_connection_t *c = x11->connection();
            const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
            if (c && screen) {
                m_x11 = std::make_unique<XcbKeyGrab>(c, screen->root);
                m_route = Route::x11;
            }
        }
    } else if (platform.startsWith(QLatin1String("wayland"))) {
        // Whether the desktop offers the portal is asked in the background; keys registered
        // meanwhile are bound once it said yes, and none is when it says no (or nothing).
        m_portal = std::make_unique<PortalShortcuts>(QDBusConnection::sessionBus(), this);
        // Set before the portal has answered, so that registerKey() hands early keys to bind()
        // instead of returning 0.
        m_route = Route::portal;
        connect(m_portal.get(), &PortalShortcuts::activated, this, [this](const QString &id) {
            bool ok = false;
            // Takes the digits after the last dash: "hotkey-3" gives 3, the number registerKey()
            // built the id from.
            const quint32 n = id.mid(id.lastIndexOf(u'-') + 1).toUInt(&ok);
            if (ok)
                fire(n);
        });
        connect(m_portal.get(), &PortalShortcuts::answered, this, [this](bool available) {
            if (!available)
                m_route = Route::none;
        });
        // Must follow both connects: without a bus connection, answered(false) is emitted from
        // inside this call.
        m_portal->checkAvailable();
    }
}

GlobalHotKey::~GlobalHotKey()
{
    if (m_filtering && qApp)
        qApp->removeNativeEventFilter(this);
}

QString GlobalHotKey::portalTrigger(QKeyCombination key)
{
    QStringList parts;
    const Qt::KeyboardModifiers m = key.keyboardModifiers();
    if (m & Qt::ControlModifier)
        parts << QStringLiteral("CTRL");
    if (m & Qt::AltModifier)
        parts << QStringLiteral("ALT");
    if (m & Qt::ShiftModifier)
        parts << QStringLiteral("SHIFT");
    if (m & Qt::MetaModifier)
        parts << QStringLiteral("LOGO");
    if (const auto sym = XcbKeyGrab::keysym(key.key()))
        parts << QString(QChar(char16_t(*sym)));
    else
        parts << QKeySequence(key.key()).toString(QKeySequence::PortableText);
    return parts.join(u'+');
}

quint32 GlobalHotKey::registerKey(QKeyCombination key, const QString &description, std::function<void()> action)
{
    const quint32 id = m_nextID++;
    switch (m_route) {
    case Route::x11:
        if (!m_x11->grab(key, id))
            return 0;
        // One filter serves all grabbed keys, so it goes in with the first successful grab only;
        // the flag also tells the destructor to take it out.
        if (!m_filtering) {
            qApp->installNativeEventFilter(this);
            m_filtering = true;
        }
        break;
    case Route::portal: m_portal->bind(QStringLiteral("hotkey-%1").arg(id), description, portalTrigger(key)); break;
    case Route::none: return 0;
    }
    // Reached only after a successful grab or a bind() call. On the portal route the id doesn't
    // prove that the desktop accepted the key.
    m_actions.insert(id, std::move(action));
    return id;
}

void GlobalHotKey::registerNewPostIt(std::function<void()> action)
{
    const QKeySequence seq = QKeySequence::fromString(ShortcutTable::keys(kNewPostIt), QKeySequence::PortableText);
    if (seq.isEmpty())
        return;
    registerKey(seq[0], QStringLiteral("New Post-it"), std::move(action));
}

void GlobalHotKey::fire(quint32 id)
{
    // An empty std::function throws when called, so the stored action is tested as well as found.
    const auto it = m_actions.constFind(id);
    if (it != m_actions.constEnd() && *it)
        (*it)();
}

bool GlobalHotKey::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (!m_x11 || eventType != "xcb_generic_event_t")
        return false;
    const auto id = m_x11->match(static_cast<const xcb_generic_event_t *>(message));
    if (!id)
        return false;
    // Out of the event handler first: the action opens windows.
    QMetaObject::invokeMethod(
        this, [this, n = *id] { fire(n); }, Qt::QueuedConnection);
    // True ends Qt's own handling of this event, so the grabbed press isn't delivered as ordinary
    // input too.
    return true;
}
