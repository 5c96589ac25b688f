#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

#include "desktop/LaunchRequest.h"

class QLocalServer;
class QLocalSocket;

// One copy of the application per user: the first start answers on a socket in the user's private
// runtime folder, and a later start hands it what it was asked to open instead of starting a
// second copy. The socket speaks one JSON line each way; only the same user may talk to it.
class InstanceServer : public QObject
{
    Q_OBJECT
public:
    // Handles one request on the main thread and gives back the items it didn't open.
    using Handler = std::function<QStringList(const LaunchRequest &)>;

    // "$XDG_RUNTIME_DIR/Orlamere/instance.sock"; the folder is made private to the user.
    static QString defaultSocketPath();

    explicit InstanceServer(QString socketPath = defaultSocketPath(), QObject *parent = nullptr);
    ~InstanceServer() override;

    void setHandler(Handler handler) { m_handler = std::move(handler); }
    // Starts answering. False when another copy answers already, or when the socket can't be made
    // (errorString() says why); a socket file left by a copy of ours that ended is replaced.
    bool listen();
    bool isListening() const;
    QString errorString() const { return m_error; }
    // Why listening was refused for the user's safety (the folder or the file at the socket's path
    // isn't ours); empty otherwise.
    QString refusal() const { return m_refusal; }
    QString socketPath() const { return m_path; }

    // A request longer than this is not read.
    static constexpr qsizetype maxRequestBytes = 256 * 1024;
    // A peer that says nothing for this long is dropped.
    static constexpr int peerTimeoutMs = 5000;

signals:
    void handled(const LaunchRequest &request);

private:
    void accept();
    void read(QLocalSocket *socket);

    QString m_path;
    QLocalServer *m_server;
    Handler m_handler;
    QString m_error;
    QString m_refusal;
};

// The side of a later start: hands the request over and reports what the running copy did.
class InstanceClient
{
public:
    enum class Outcome { handedOver, noInstance, failed };
    struct Answer
    {
        Outcome outcome = Outcome::noInstance;
        QStringList skipped; // items the running copy could not open
        QString error;
    };

    // Blocking, with plain sockets: it runs before the application object exists, so a second
    // start costs no more than connecting and one round trip.
    static bool isAnswering(const QString &socketPath);
    static Answer handOver(const LaunchRequest &request,
                           const QString &socketPath = InstanceServer::defaultSocketPath(), int timeoutMs = 5000);
};
