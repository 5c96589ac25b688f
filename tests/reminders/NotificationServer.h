#pragma once

// The desktop's notification server for tests: python3-dbusmock's notification daemon on a private
// bus of the test's own. It answers Notify with ids counting from 1, logs every call, and can be
// made to send its signals (a click on a button) through its mock interface.
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFileInfo>
#include <QStandardPaths>
#include <QVariantMap>

#include "../platform/PrivateBus.h"
#include "platform/NotificationCenter.h"

class NotificationServer
{
public:
    struct Call
    {
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        uint id = 0;
    };

    // `capabilities`: what the server says it can do, space-separated; empty for the template's own.
    explicit NotificationServer(const QString &capabilities = QString())
    {
        if (!m_bus.ok())
            return;
        // The system's Python carries the Debian package; a Python of one's own may not.
        const QString python
            = QFileInfo::exists("/usr/bin/python3") ? QStringLiteral("/usr/bin/python3") : QStringLiteral("python3");
        QStringList arguments{"-m", "dbusmock", "--template", "notification_daemon"};
        if (!capabilities.isEmpty())
            arguments << "-p" << QStringLiteral("{\"capabilities\": \"%1\"}").arg(capabilities);
        m_bus.start(python, arguments);
        m_client = m_bus.connect();
        m_ready = m_bus.waitForName(m_client, NotificationCenter::serviceName);
    }

    bool ok() const { return m_ready; }
    PrivateBus &bus() { return m_bus; }
    // A connection for the code under test.
    QDBusConnection connect() { return m_bus.connect(); }

    // Every Notify the server received, in order, with the id it answered.
    QList<Call> notifications()
    {
        QDBusMessage call = mock("GetMethodCalls");
        call << QStringLiteral("Notify");
        const QDBusMessage reply = m_client.call(call);
        QList<Call> out;
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return out;
        const QDBusArgument rows = reply.arguments().first().value<QDBusArgument>();
        rows.beginArray();
        uint id = 0;
        while (!rows.atEnd()) {
            qulonglong stamp = 0;
            QVariantList args;
            rows.beginStructure();
            rows >> stamp;
            rows.beginArray();
            while (!rows.atEnd()) {
                QDBusVariant v;
                rows >> v;
                args << v.variant();
            }
            rows.endArray();
            rows.endStructure();
            Call c;
            c.summary = args.value(3).toString();
            c.body = args.value(4).toString();
            c.actions = demarshall<QStringList>(args.value(5));
            c.hints = demarshall<QVariantMap>(args.value(6));
            c.id = ++id; // the template counts from 1 and nothing else replaces
            out << c;
        }
        rows.endArray();
        return out;
    }

    // The server's own signal: the user clicked `action` on notification `id`.
    void invoke(uint id, const QString &action) { emitSignal("ActionInvoked", "us", {id, action}); }
    void close(uint id) { emitSignal("NotificationClosed", "uu", {id, 2u}); }
    // The user typed `text` into notification `id`'s reply field.
    void reply(uint id, const QString &text) { emitSignal("NotificationReplied", "us", {id, text}); }

    // Another client of the bus shows a notification of its own; gives its id.
    uint notifyAsStranger(QDBusConnection &stranger)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(NotificationCenter::serviceName, kPath,
                                                           NotificationCenter::serviceName, "Notify");
        call << QString("stranger") << uint(0) << QString() << QString("Hi") << QString() << QStringList()
             << QVariantMap() << int(-1);
        return stranger.call(call).arguments().value(0).toUInt();
    }

    // CloseNotification calls received.
    int closeCount()
    {
        QDBusMessage call = mock("GetMethodCalls");
        call << QStringLiteral("CloseNotification");
        const QDBusMessage reply = m_client.call(call);
        if (reply.arguments().isEmpty())
            return 0;
        const QDBusArgument rows = reply.arguments().first().value<QDBusArgument>();
        int n = 0;
        rows.beginArray();
        while (!rows.atEnd()) {
            qulonglong stamp = 0;
            QVariantList args;
            rows.beginStructure();
            rows >> stamp >> args;
            rows.endStructure();
            ++n;
        }
        rows.endArray();
        return n;
    }

private:
    static inline const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

    QDBusMessage mock(const QString &method)
    {
        return QDBusMessage::createMethodCall(NotificationCenter::serviceName, kPath, "org.freedesktop.DBus.Mock",
                                              method);
    }

    void emitSignal(const QString &name, const QString &signature, const QVariantList &args)
    {
        QDBusMessage call = mock("EmitSignal");
        call << QString() << name << signature << QVariant::fromValue(args);
        m_client.call(call);
    }

    template<typename T>
    static T demarshall(const QVariant &v)
    {
        if (v.canConvert<QDBusArgument>())
            return qdbus_cast<T>(v.value<QDBusArgument>());
        return v.value<T>();
    }

    PrivateBus m_bus;
    QDBusConnection m_client{QString()};
    bool m_ready = false;
};
