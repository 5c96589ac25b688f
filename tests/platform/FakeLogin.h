/*
 * Answers session lookups by process number and by name with one fixed session path, whatever is
 * asked, so both lead to the same session.
 */
#pragma once

#include <QDBusObjectPath>
#include <QObject>

// Stands in for logind on the private bus.
class FakeLogin : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public slots:
    QDBusObjectPath GetSessionByPID(uint) { return QDBusObjectPath("/org/freedesktop/login1/session/_7"); }
    QDBusObjectPath GetSession(const QString &) { return QDBusObjectPath("/org/freedesktop/login1/session/_7"); }
};
