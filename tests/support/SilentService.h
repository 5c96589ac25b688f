#pragma once

#include <QProcess>
#include <QString>

// A service of the test's own that takes its place and never answers (support/silent_service.py),
// as a desktop service that hangs does: on a Unix socket, or under a name on a D-Bus bus. It ends
// with the object.
class SilentService
{
public:
    SilentService() = default;
    ~SilentService();
    SilentService(const SilentService &) = delete;
    SilentService &operator=(const SilentService &) = delete;

    // True once it listens at `path`.
    bool listen(const QString &path);
    // True once it owns `name` on the bus at `address`.
    bool own(const QString &address, const QString &name);
    QString socketPath() const { return m_path; }
    void stop();

private:
    bool start(const QStringList &arguments);

    QProcess m_process;
    QString m_path;
};
