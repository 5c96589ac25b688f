#pragma once

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <optional>

// The desktop's global-shortcuts portal (org.freedesktop.portal.GlobalShortcuts): one session,
// the application's shortcuts bound in it with the keys we prefer (the desktop may ask the user or
// choose others), and a signal when one is pressed.
class PortalShortcuts : public QObject
{
    Q_OBJECT
public:
    static inline const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
    static inline const QString path = QStringLiteral("/org/freedesktop/portal/desktop");
    static inline const QString interface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");

    // How long the portal may take to say whether it offers global shortcuts.
    static constexpr int defaultAnswerBoundMs = 5000;

    explicit PortalShortcuts(QDBusConnection bus, QObject *parent = nullptr, int answerBoundMs = defaultAnswerBoundMs);

    // Asks, in the background, whether the session bus has a portal that offers global shortcuts;
    // answered() tells, once. A portal that doesn't answer within the bound offers none.
    void checkAvailable();
    std::optional<bool> available() const { return m_available; }
    // Opens the session (once) and binds the shortcut, once the portal said it offers them;
    // answers at once, the portal later.
    void bind(const QString &id, const QString &description, const QString &trigger);
    const QString &session() const { return m_session; }

signals:
    void answered(bool available);
    void activated(const QString &id);
    void bound(const QStringList &ids);

private slots:
    void onSessionCreated(uint response, const QVariantMap &results);
    void onBound(uint response, const QVariantMap &results);
    void onActivated(const QDBusObjectPath &session, const QString &id, qulonglong timestamp,
                     const QVariantMap &options);

private:
    QString requestPath(const QString &token) const;
    void createSession();
    void sendBind();

    QDBusConnection m_bus;
    int m_answerBoundMs;
    std::optional<bool> m_available;
    bool m_checking = false;
    QString m_session;
    bool m_creating = false;
    int m_tokens = 0;
    struct Wanted
    {
        QString id, description, trigger;
    };
    QList<Wanted> m_wanted;
};
