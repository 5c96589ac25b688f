#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <memory>

class WorkerThread;

// The helper processes that run plug-in scripts (tobu-plugin-runner), and the one thread that
// starts them, moves their messages and ends them. Each helper speaks lines of JSON over a socket
// pair (PluginWire): what the host sends goes out as fast as the helper takes it, never waited for
// on the calling thread, and what a helper says comes back to this object's thread as received(),
// in order, parsed. A helper that floods is read no further until the messages already handed over
// are handled, so its script waits, not the window.
//
// Made and used on the main thread. Destroying it ends every helper and joins its thread; so does
// the quit of the owner of background work.
class PluginRunners : public QObject
{
    Q_OBJECT
public:
    using Id = quint64;

    // How a helper ended.
    struct End
    {
        bool started = true; // false: it couldn't be started at all (problem says why)
        QString problem;
        int exitCode = -1; // when it exited by itself
        int signal = 0; // when a signal ended it
        bool broke = false; // it broke the message format, and was ended for it
        qint64 peakResident = 0; // the most memory it held, in bytes
    };

    explicit PluginRunners(QObject *parent = nullptr);
    ~PluginRunners() override;

    // The helper program: beside the application's executable, else where the build made it.
    static QString program();

    // A new helper, started on the thread; none (0) once the owner of background work stops.
    Id start();
    void send(Id runner, const QJsonObject &message);
    // A message made beforehand (PluginWire), its line feed included.
    void send(Id runner, const QByteArray &line);
    // Ends the helper; ended() doesn't follow.
    void stop(Id runner);

    // The most messages of one helper handed over and not yet handled before it is read no further.
    static constexpr int maxUnhandled = 4096;

signals:
    void received(quint64 runner, const QList<QJsonObject> &messages);
    void ended(quint64 runner, const PluginRunners::End &end);

private:
    struct Shared;
    struct Child;
    void serve();
    void spawn(std::vector<Child> &children, Id id);
    void finish(std::vector<Child> &children, size_t at, bool byHost, bool broke);

    std::shared_ptr<Shared> d;
    std::unique_ptr<WorkerThread> m_thread; // last: joined before what it uses goes
};
