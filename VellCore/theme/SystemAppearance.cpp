/*
 * Keeps a local copy of three desktop settings, so that callers read them without waiting on
 * D-Bus. The constructor subscribes to changes and then sends one asynchronous request per
 * setting. Replies and later change signals both end in apply(), which checks the value, stores it
 * and emits a signal. A setting whose request fails keeps its initial value until a change signal
 * brings another.
 */
#include "theme/SystemAppearance.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QtDebug>

namespace {
const QString kAppearance = QStringLiteral("org.freedesktop.appearance");
const QString kColorScheme = QStringLiteral("color-scheme");
const QString kInterfaceSettings = QStringLiteral("org.gnome.desktop.interface");
const QString kAnimations = QStringLiteral("enable-animations");
const QString kTextScale = QStringLiteral("text-scaling-factor");

// The older Read wraps the value in a second variant; peel every layer.
QVariant unwrap(QVariant v)
{
    while (v.metaType() == QMetaType::fromType<QDBusVariant>())
        v = v.value<QDBusVariant>().variant();
    return v;
}
} // namespace

SystemAppearance &SystemAppearance::shared()
{
    // Never deleted, so it is not torn down while other static objects are being destroyed at
    // exit.
    static SystemAppearance *instance = new SystemAppearance(QDBusConnection::sessionBus());
    return *instance;
}

SystemAppearance::SystemAppearance(const QDBusConnection &bus, int timeoutMs, QObject *parent)
    : QObject(parent)
    , m_bus(bus)
    , m_timeoutMs(timeoutMs)
{
    // With no bus there is nothing to ask or follow: the scheme stays light, both hints stay empty
    // and no signal is sent.
    if (!m_bus.isConnected())
        return;
    // The slot takes a QDBusVariant; the bus can only match it once the type is known by name.
    qRegisterMetaType<QDBusVariant>();
    // Subscribing before the first read means a change made while the requests are under way is
    // still reported.
    m_bus.connect(service, path, interface, QStringLiteral("SettingChanged"), this,
                  SLOT(settingChanged(QString, QString, QDBusVariant)));
    for (const auto &[ns, key] : {std::pair{kAppearance, kColorScheme}, std::pair{kInterfaceSettings, kAnimations},
                                  std::pair{kInterfaceSettings, kTextScale}})
        read(ns, key, false);
}

void SystemAppearance::read(const QString &nameSpace, const QString &key, bool oldRead)
{
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface,
                                                       oldRead ? QStringLiteral("Read") : QStringLiteral("ReadOne"));
    call << nameSpace << key;
    // The watcher is a child of this object, so it goes too if this object is destroyed before the
    // reply comes.
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, m_timeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, nameSpace, key, oldRead](QDBusPendingCallWatcher *w) {
                // The watcher is still emitting its signal here, so it must not be deleted at
                // once.
                w->deleteLater();
                const QDBusMessage reply = w->reply();
                if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
                    apply(nameSpace, key, reply.arguments().constFirst(), true);
                    return;
                }
                const QString error = reply.errorName();
                // Portals before version 2 only have Read.
                if (!oldRead && error == QLatin1String("org.freedesktop.DBus.Error.UnknownMethod")) {
                    // Asks again with the older method. As oldRead is now true, a second
                    // UnknownMethod error can't start another round.
                    read(nameSpace, key, true);
                    return;
                }
                // A key the desktop doesn't have is just unsaid, and so is a desktop without a
                // portal; one that takes its name and doesn't answer is worth a line, once.
                if (error == QLatin1String("org.freedesktop.DBus.Error.NoReply") && !m_toldSilence) {
                    // One flag serves all three requests, so three timeouts still give a single
                    // warning.
                    m_toldSilence = true;
                    qWarning().noquote() << "[Vell] The desktop portal didn't answer: Tobu looks light until the "
                                            "desktop says otherwise.";
                }
            });
}

ColorScheme SystemAppearance::schemeFromPortal(const QVariant &value)
{
    const QVariant v = unwrap(value);
    bool ok = false;
    const uint n = v.toUInt(&ok);
    // A value that doesn't convert to a number leaves ok false and reads as light.
    return ok && n == 1 ? ColorScheme::dark : ColorScheme::light;
}

void SystemAppearance::apply(const QString &nameSpace, const QString &key, const QVariant &raw, bool announce)
{
    // Replies and change signals may be wrapped to different depths; a bare value passes through
    // unchanged, so unwrapping again in schemeFromPortal does no harm.
    const QVariant value = unwrap(raw);
    if (nameSpace == kAppearance && key == kColorScheme) {
        const ColorScheme scheme = schemeFromPortal(value);
        // Only a real change is signalled, so a first answer of light is silent. The member is set
        // before the signal, so a slot that calls colorScheme() sees the new value.
        if (scheme != m_scheme) {
            m_scheme = scheme;
            if (announce)
                emit colorSchemeChanged(scheme);
        }
    } else if (nameSpace == kInterfaceSettings && key == kAnimations) {
        // Insists on a true bool, since toBool() would also accept numbers and text. Any other
        // type leaves the earlier hint in place.
        if (value.metaType() == QMetaType::fromType<bool>())
            m_animations = value.toBool();
        // Unlike the scheme signal, this one is sent even when the value is the same or was
        // refused, so it means "read the hints again", not "they differ".
        if (announce)
            emit desktopHintsChanged();
    } else if (nameSpace == kInterfaceSettings && key == kTextScale) {
        // A refused factor keeps the last good one: after 1.25, a report of 5.0 leaves 1.25.
        bool ok = false;
        const double scale = value.toDouble(&ok);
        // Out-of-range factors would make text unreadable; the desktop's own range is 0.5–3.
        if (ok && scale >= 0.5 && scale <= 3.0)
            m_textScale = scale;
        if (announce)
            emit desktopHintsChanged();
    }
}

// The subscription isn't limited to certain keys, so changes to other settings arrive here too;
// apply() ignores them.
void SystemAppearance::settingChanged(const QString &nameSpace, const QString &key, const QDBusVariant &value)
{
    apply(nameSpace, key, value.variant(), true);
}
