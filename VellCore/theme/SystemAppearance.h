#pragma once

#include "theme/Theme.h"

#include <QDBusConnection>
#include <QObject>
#include <QVariant>
#include <optional>

class QDBusVariant;

// The desktop's light or dark preference and the two accessibility hints we seed our own settings
// from, read through the desktop portal's settings interface. Asked once, in the background (the
// portal may be starting, or hung, and nothing waits for it), each answer taken when it comes
// within the bound and announced, then followed as the portal reports changes. No answer means
// light, no hints.
class SystemAppearance : public QObject
{
    Q_OBJECT
public:
    static SystemAppearance &shared();

    // How long an answer is waited for.
    static constexpr int answerBoundMs = 20000;

    // Reads through `bus` (the session bus for the shared instance).
    explicit SystemAppearance(const QDBusConnection &bus, int timeoutMs = answerBoundMs, QObject *parent = nullptr);

    ColorScheme colorScheme() const { return m_scheme; }
    // false when the desktop switched animations off; nothing when it doesn't say.
    std::optional<bool> desktopAnimations() const { return m_animations; }
    // The desktop's text scaling factor; nothing when it doesn't say.
    std::optional<double> desktopTextScale() const { return m_textScale; }

    // The portal's "color-scheme" value: 1 prefers dark; 0 (no preference), 2 and anything else read as light.
    static ColorScheme schemeFromPortal(const QVariant &value);

    static inline const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
    static inline const QString path = QStringLiteral("/org/freedesktop/portal/desktop");
    static inline const QString interface = QStringLiteral("org.freedesktop.portal.Settings");

signals:
    void colorSchemeChanged(ColorScheme scheme);
    void desktopHintsChanged();

private slots:
    void settingChanged(const QString &nameSpace, const QString &key, const QDBusVariant &value);

private:
    void read(const QString &nameSpace, const QString &key, bool oldRead);
    void apply(const QString &nameSpace, const QString &key, const QVariant &value, bool announce);

    QDBusConnection m_bus;
    int m_timeoutMs;
    bool m_toldSilence = false;
    ColorScheme m_scheme = ColorScheme::light;
    std::optional<bool> m_animations;
    std::optional<double> m_textScale;
};
