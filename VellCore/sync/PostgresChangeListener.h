#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "syncserver/PgConnection.h"

class QSocketNotifier;

// Hears of changes to an account's zones as they commit: one connection of its own, LISTENing on
// the account's channel, driven by the event loop (connecting included, and a host name is looked
// up in the background), so it never blocks the thread it lives on. While it can't listen it says
// "changed" every poll interval instead. While the server can't be reached it tries again on a
// short back-off, so that a server coming back is heard within seconds; a server that turns the
// login away is asked again only at the poll. Once it listens again after it couldn't, it says
// "changed" at once: changes may have passed unheard, and what waits here can go up now.
class PostgresChangeListener : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::seconds pollInterval{60};
    // The waits between attempts to reach a server that can't be reached: doubling from the first
    // to the longest, which holds until the server answers.
    static constexpr std::chrono::milliseconds firstReconnect{750};
    static constexpr std::chrono::milliseconds longestReconnect{3000};

    // `params` gives the connection's parameters afresh at each attempt (the password among them).
    explicit PostgresChangeListener(std::function<PgParams()> params, QObject *parent = nullptr);
    ~PostgresChangeListener() override;

    void start();
    void stop();
    bool isListening() const { return m_stage == Stage::listening; }
    void setPollInterval(std::chrono::milliseconds interval);
    // The wait before the next attempt, while one is planned (tests).
    std::optional<std::chrono::milliseconds> nextAttempt() const;

signals:
    void changed();
    void listeningChanged(bool listening);

private:
    enum class Stage { idle, resolving, connecting, askingChannel, subscribing, listening };
    struct Mailbox;

    void connectNow();
    void connectTo(const PgParams &params);
    void drive();
    void advanceConnect();
    void readResults();
    void watch(bool forWrite);
    void dropNotifiers();
    void close(bool broken);
    // An attempt that ended without listening: `unreachable` when no server answered.
    void attemptFailed(bool unreachable);
    void poll();

    std::function<PgParams()> m_params;
    pg_conn *m_conn = nullptr;
    Stage m_stage = Stage::idle;
    int m_socket = -1;
    // Dropped from inside their own signals, so deleted later.
    struct Later
    {
        void operator()(QObject *o) const { o->deleteLater(); }
    };
    std::unique_ptr<QSocketNotifier, Later> m_read;
    std::unique_ptr<QSocketNotifier, Later> m_write;
    QTimer m_poll;
    QTimer m_retry;
    QTimer m_bound; // of one attempt
    std::chrono::milliseconds m_backoff = firstReconnect;
    // An attempt failed or the connection broke since it last listened.
    bool m_missed = false;
    bool m_running = false;
    quint64 m_lookup = 0; // the lookup whose answer is awaited
    std::shared_ptr<Mailbox> m_mailbox;
};
