#include "theme/SystemAppearance.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>

namespace {
const QString kAppearance = QStringLiteral("org.freedesktop.appearance");
const QString kColorScheme = QStringLiteral("color-scheme");
const QString kInterfaceSettings = QStringLiteral("org.gnome.desktop.interface");
const QString kAnimations = QStringLiteral("enable-animations");
const QString kTextScale = QStringLiteral("text-scaling-factor");
constexpr int kLateTimeoutMs = 20000;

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
    static SystemAppearance *instance = new SystemAppearance(QDBusConnection::sessionBus());
    return *instance;
}

SystemAppearance::SystemAppearance(const QDBusConnection &bus, int timeoutMs, QObject *parent)
    : QObject(parent)
    , m_bus(bus)
    , m_timeoutMs(timeoutMs)
{
    if (!m_bus.isConnected())
        return;
    // The slot takes a QDBusVariant; the bus can only match it once the type is known by name.
    qRegisterMetaType<QDBusVariant>();
    m_bus.connect(service, path, interface, QStringLiteral("SettingChanged"), this,
                  SLOT(settingChanged(QString, QString, QDBusVariant)));
    for (const auto &[ns, key] : {std::pair{kAppearance, kColorScheme}, std::pair{kInterfaceSettings, kAnimations},
                                  std::pair{kInterfaceSettings, kTextScale}}) {
        if (const auto value = read(ns, key))
            apply(ns, key, *value, false);
        if (m_portalGone)
            break;
    }
    if (m_portalSlow) {
        for (const auto &[ns, key] : {std::pair{kAppearance, kColorScheme}, std::pair{kInterfaceSettings, kAnimations},
                                      std::pair{kInterfaceSettings, kTextScale}})
            readLater(ns, key, m_useOldRead);
    }
}

void SystemAppearance::readLater(const QString &nameSpace, const QString &key, bool oldRead)
{
    // A portal that is still starting up answers late; take its answer when it comes rather
    // than staying light for the whole session.
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface,
                                                       oldRead ? QStringLiteral("Read") : QStringLiteral("ReadOne"));
    call << nameSpace << key;
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, kLateTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, nameSpace, key, oldRead](QDBusPendingCallWatcher *w) {
                w->deleteLater();
                const QDBusMessage reply = w->reply();
                if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
                    apply(nameSpace, key, reply.arguments().constFirst(), true);
                else if (!oldRead && reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.UnknownMethod"))
                    readLater(nameSpace, key, true);
            });
}

std::optional<QVariant> SystemAppearance::read(const QString &nameSpace, const QString &key)
{
    if (m_portalGone)
        return std::nullopt;
    const QString method = m_useOldRead ? QStringLiteral("Read") : QStringLiteral("ReadOne");
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, method);
    call << nameSpace << key;
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, m_timeoutMs);
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
        return unwrap(reply.arguments().constFirst());
    const QString error = reply.errorName();
    if (!m_useOldRead && error == QLatin1String("org.freedesktop.DBus.Error.UnknownMethod")) {
        // Portals before version 2 only have Read.
        m_useOldRead = true;
        return read(nameSpace, key);
    }
    // A key the desktop doesn't have is just unsaid; no portal, or one too slow to answer, is
    // not asked again, so start-up pays the timeout at most once.
    if (error != QLatin1String("org.freedesktop.portal.Error.NotFound"))
        m_portalGone = true;
    if (error == QLatin1String("org.freedesktop.DBus.Error.NoReply"))
        m_portalSlow = true;
    return std::nullopt;
}

ColorScheme SystemAppearance::schemeFromPortal(const QVariant &value)
{
    const QVariant v = unwrap(value);
    bool ok = false;
    const uint n = v.toUInt(&ok);
    return ok && n == 1 ? ColorScheme::dark : ColorScheme::light;
}

void SystemAppearance::apply(const QString &nameSpace, const QString &key, const QVariant &raw, bool announce)
{
    const QVariant value = unwrap(raw);
    if (nameSpace == kAppearance && key == kColorScheme) {
        const ColorScheme scheme = schemeFromPortal(value);
        if (scheme != m_scheme) {
            m_scheme = scheme;
            if (announce)
                emit colorSchemeChanged(scheme);
        }
    } else if (nameSpace == kInterfaceSettings && key == kAnimations) {
        if (value.metaType() == QMetaType::fromType<bool>())
            m_animations = value.toBool();
        if (announce)
            emit desktopHintsChanged();
    } else if (nameSpace == kInterfaceSettings && key == kTextScale) {
        bool ok = false;
        const double scale = value.toDouble(&ok);
        // Out-of-range factors would make text unreadable; the desktop's own range is 0.5–3.
        if (ok && scale >= 0.5 && scale <= 3.0)
            m_textScale = scale;
        if (announce)
            emit desktopHintsChanged();
    }
}

void SystemAppearance::settingChanged(const QString &nameSpace, const QString &key, const QDBusVariant &value)
{
    apply(nameSpace, key, value.variant(), true);
}
