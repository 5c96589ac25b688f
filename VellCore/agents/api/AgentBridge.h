#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QString>
#include <memory>
#include <optional>

class WorkerThread;

// The agent socket: "agent.sock" in the application's folder, where the command-line companion
// reaches the one running copy of the application. One JSON request per line, one JSON reply
// line per request carrying the request's "id"; each connection is read on its own thread and
// every request is answered on the main thread through `AgentAPI::handle`. Only processes of
// this user are served, lines and live connections are capped, and a socket file is replaced
// only when it is a stale socket of ours.
class AgentBridge
{
public:
    static constexpr qsizetype readBuffer = 65'536;
    static constexpr qsizetype maxLine = 8 * 1024 * 1024;
    static constexpr int maxConnections = 64;
    static constexpr int backlog = 8;

    // $XDG_DATA_HOME/Orlamere/agent.sock, or the folder named by "TOBU_AGENT_DIR" (tests).
    static QString socketPath();
    // Starts serving once per process (main thread); a second call does nothing.
    static void start();
    // This copy serves the socket.
    static bool isServing();

    // One request line in, its reply line out (without the line feed). Runs the request on the
    // main thread, waiting for it when called from another thread.
    static QByteArray reply(const QByteArray &line, int connection);
    // The same reply in the pieces it was made of, for writing them one after another: a long
    // to-do list's text is kept for the next request and sent as it is, never copied.
    static QByteArrayList replyPieces(const QByteArray &line, int connection);
    // The "id" of a request line exactly as written, so large integers come back digit for digit.
    static std::optional<QByteArray> rawID(const QByteArray &line);

    // A socket server at one path; `start` and `isServing` run the process's one server.
    class Server
    {
    public:
        explicit Server(const QString &path);
        // Stops listening, removes its socket file and ends its connections.
        ~Server();
        Server(const Server &) = delete;
        Server &operator=(const Server &) = delete;

        // False when another copy answers at the path, or the socket can't be made, or is refused:
        // its folder isn't this user's alone, or something not ours is at the path.
        bool start();
        bool isServing() const { return m_listen >= 0; }
        // Why the last start was refused, for the user; empty when it wasn't.
        const QString &refusal() const { return m_refusal; }
        const QString &path() const { return m_path; }

        struct Shared;

    private:
        void acceptLoop();
        // Wakes the listener to return and ends the live connections; at quit, the owner of the
        // threads (Workers) asks this.
        void stop();

        QString m_path;
        QString m_refusal;
        int m_listen = -1;
        int m_wake = -1;
        std::shared_ptr<Shared> m_shared;
        std::unique_ptr<WorkerThread> m_acceptor; // last: goes first
    };
};
