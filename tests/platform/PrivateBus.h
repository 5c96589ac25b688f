#pragma once

// A D-Bus daemon of the test's own, so tests that speak D-Bus never reach the user's session or
// the system bus. The daemon, and anything started with start(), ends with the object.
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QUuid>
#include <memory>
#include <vector>

#include "TestSupport.h"

class PrivateBus
{
public:
    // A session bus as the desktop's; `bare`: one that starts no services on demand, as on a
    // desktop where none is installed (the system's activation files aren't read).
    explicit PrivateBus(bool bare = false)
    {
        if (QStandardPaths::findExecutable("dbus-daemon").isEmpty())
            return;
        const QString socket = VellTest::homeRoot() + "/bus-" + QUuid::createUuid().toString(QUuid::Id128).left(8);
        QStringList config{"--session"};
        if (bare) {
            const QString file = socket + ".conf";
            QFile out(file);
            if (!out.open(QIODevice::WriteOnly))
                return;
            out.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                      "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                      "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen><auth>EXTERNAL</auth>"
                      "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                      "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
            out.close();
            config = {"--config-file=" + file};
        }
        m_daemon.setProgram("dbus-daemon");
        m_daemon.setArguments(
            config + QStringList{"--nofork", "--nopidfile", "--address=unix:path=" + socket, "--print-address"});
        m_daemon.start();
        if (!m_daemon.waitForStarted(5000) || !m_daemon.waitForReadyRead(5000))
            return;
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    }

    ~PrivateBus()
    {
        for (auto &p : m_children)
            stop(*p);
        for (const QString &name : m_connections)
            QDBusConnection::disconnectFromBus(name);
        stop(m_daemon);
    }

    bool ok() const { return !m_address.isEmpty(); }
    QString address() const { return m_address; }

    // A new connection of this process to the private bus.
    QDBusConnection connect()
    {
        const QString name = "private-" + QString::number(m_connections.size());
        m_connections << name;
        return QDBusConnection::connectToBus(m_address, name);
    }

    // Starts a program with the private bus as its session bus; it is stopped with the bus.
    QProcess &start(const QString &program, const QStringList &arguments)
    {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DBUS_SESSION_BUS_ADDRESS", m_address);
        env.remove("DBUS_SYSTEM_BUS_ADDRESS");
        process->setProcessEnvironment(env);
        process->setProgram(program);
        process->setArguments(arguments);
        process->start();
        process->waitForStarted(5000);
        m_children.push_back(std::move(process));
        return *m_children.back();
    }

    bool waitForName(QDBusConnection &bus, const QString &name)
    {
        return VellTest::waitFor([&] { return bus.interface() && bus.interface()->isServiceRegistered(name).value(); });
    }

private:
    static void stop(QProcess &p)
    {
        if (p.state() == QProcess::NotRunning)
            return;
        p.terminate();
        if (!p.waitForFinished(3000)) {
            p.kill();
            p.waitForFinished(3000);
        }
    }

    QProcess m_daemon;
    QString m_address;
    QStringList m_connections;
    std::vector<std::unique_ptr<QProcess>> m_children;
};
