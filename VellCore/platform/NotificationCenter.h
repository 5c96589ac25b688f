#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>
#include <functional>

class QDBusServiceWatcher;

// One button of a notification.
struct NotificationAction
{
    QString identifier;
    QString title;
    // Answered with typed text, on servers that can take a reply.
    bool textInput = false;
};

// The buttons that every notification of one kind offers.
struct NotificationCategory
{
    QString identifier;
    QList<NotificationAction> actions;
};

struct NotificationRequest
{
    QString identifier;
    QString title;
    QString body;
    QString category;
    // Stays in this process: the server never sees it and a response never supplies it.
    QVariantMap userInfo;
    // A sound file for the server to play; empty for the server's own sound.
    QString soundFile;
    bool silent = false;
    bool timeSensitive = false;
    // Shown at the start of this minute; an invalid date shows it at once.
    QDateTime fireDate;
};

struct NotificationResponse
{
    NotificationRequest request;
    // One of the category's action identifiers, or NotificationCenter::defaultAction for a click
    // on the notification itself.
    QString actionIdentifier;
    QString userText;
};

// Local notifications on the desktop's notification server (org.freedesktop.Notifications).
// The protocol shows a notification at once, so requests wait here for their minute on a timer of
// this process and reach the server only while it runs. Answers are taken only from the current
// owner of the server name and only for notifications this object sent; what a notification is
// about is read from the request kept here, never from the signal.
class NotificationCenter : public QObject
{
    Q_OBJECT
public:
    static inline const QString defaultAction = QStringLiteral("default");
    static inline const QString serviceName = QStringLiteral("org.freedesktop.Notifications");
    // How long the server may take to answer a call; nothing waits for it meanwhile.
    static constexpr int answerBoundMs = 10000;

    // On the session bus.
    static NotificationCenter &shared();
    explicit NotificationCenter(const QDBusConnection &bus, QObject *parent = nullptr);
    ~NotificationCenter() override;

    // Replaces the categories; the buttons of a notification are fixed when it is shown.
    void setCategories(const QList<NotificationCategory> &categories);
    const QList<NotificationCategory> &categories() const { return m_categories; }

    // Waits for its minute; a pending request with the same identifier is replaced. False when
    // the request has no identifier.
    bool add(const NotificationRequest &request);
    void removePending(const QStringList &identifiers);
    // Closes shown notifications on the server.
    void removeDelivered(const QStringList &identifiers);
    const QList<NotificationRequest> &pendingRequests() const { return m_pending; }
    // Shown and not yet closed, in the order they were shown.
    QList<NotificationRequest> deliveredNotifications() const;

    // Shows every pending request whose minute has come. The timer does this by itself; a wake
    // from sleep calls it because the timer does not count the time asleep.
    void deliverDue();

    // Asked when a request's minute comes; false keeps it off the screen. Unset, everything shows.
    void setPresentationFilter(std::function<bool(const NotificationRequest &)> filter);

signals:
    void responded(const NotificationResponse &response);
    // The server took a request and gave it an id.
    void delivered(const NotificationRequest &request, uint serverID);

private slots:
    void onActionInvoked(uint id, const QString &action, const QDBusMessage &message);
    void onReplied(uint id, const QString &text, const QDBusMessage &message);
    void onClosed(uint id, uint reason, const QDBusMessage &message);

private:
    struct Shown
    {
        NotificationRequest request;
        QString server; // the unique name that answered our Notify
        QStringList actions; // what the server was offered, "default" included
        qint64 order = 0;
    };

    void arm();
    void show(const NotificationRequest &request);
    void ownerChanged(const QString &owner);
    void refreshCapabilities();
    const Shown *fromServer(uint id, const QDBusMessage &message) const;
    QVariantMap hints(const NotificationRequest &request) const;

    QDBusConnection m_bus;
    QDBusServiceWatcher *m_watcher = nullptr;
    QString m_owner; // the unique bus name that owns the notification name; empty while unknown
    QSet<QString> m_capabilities;
    QList<NotificationCategory> m_categories;
    QList<NotificationRequest> m_pending;
    QHash<uint, Shown> m_shown;
    qint64 m_shownCount = 0;
    QTimer m_timer;
    std::function<bool(const NotificationRequest &)> m_filter;
    bool m_reportedFailure = false;
};
