#pragma once

#include <QObject>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "syncserver/PgConnection.h"

class QSocketNotifier;
struct pg_result;

// Hears of changes to an account's zones as they commit, on the device's one connection to the
// server, which it lends to the transport's calls and watches while they don't need it. Watching
// is waiting on the account's bell (a call that returns when the bell rings, and is cancelled
// when the connection is wanted); where no relay holds the bell, or the server has none, it
// LISTENs on the account's channel instead. Driven by the event loop of the thread it lives on
// (connecting included, and a host name is looked up in the background), so it never blocks that
// thread. While it can't watch it says "changed" every poll interval instead. While the server
// can't be reached it tries again on a short back-off, so that a server coming back is heard
// within seconds; a server that turns the login away is asked again only at the poll. Once it
// watches for the first time, or again after it couldn't, it says "changed" at once: changes may
// have passed unheard (since the calls before it last fetched), and what waits here can go up now.
class PostgresChangeListener : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::seconds pollInterval{60};
    // How long a connection given back rests before watching starts again: the calls of one sync
    // pass come one after another, and each would otherwise cancel a wait.
    static constexpr std::chrono::milliseconds restBeforeWatching{250};
    // How long waiting rests after the bell rang: the sync pass it asks for comes within it, and
    // takes the connection without cancelling a wait.
    static constexpr std::chrono::milliseconds restAfterRing{1000};
    // The waits between attempts to reach a server that can't be reached: doubling from the first
    // to the longest, which holds until the server answers.
    static constexpr std::chrono::milliseconds firstReconnect{750};
    static constexpr std::chrono::milliseconds longestReconnect{3000};

    // `params` gives the connection's parameters afresh at each attempt of its own, or none while
    // it can't (no password known yet): it must not block. Connections given back need none.
    explicit PostgresChangeListener(std::function<std::optional<PgParams>()> params, QObject *parent = nullptr);
    ~PostgresChangeListener() override;

    // Starts watching on the connection given, or on one of its own.
    void start(std::unique_ptr<PgConnection> conn = {});
    void stop();
    // Whether changes are heard now (rather than the poll standing in for them); lending the
    // connection for a while doesn't end it.
    bool isListening() const;
    // Whether that is by the account's bell (and not its channel).
    bool isOnBell() const;
    void setPollInterval(std::chrono::milliseconds interval);
    // The wait before the next attempt, while one is planned (tests).
    std::optional<std::chrono::milliseconds> nextAttempt() const;

    // The parameters `params` gives can be had now: an attempt that waited for them is made.
    void paramsReady();

    // From another thread: the connection, taken from watching (a wait on the bell is cancelled,
    // and what it had heard is said first); none while it has none. Blocks until the listener's
    // thread hands it over, which never waits for anyone.
    std::unique_ptr<PgConnection> lend();
    // From another thread: a connection to watch on again, after a short rest (the one lent, or
    // one the caller made in its place); none (or a broken one) when the caller's broke or was
    // dropped, and a new one is tried soon.
    void giveBack(std::unique_ptr<PgConnection> conn);

signals:
    void changed();
    void listeningChanged(bool listening);

private:
    enum class Stage {
        idle, // no connection
        resolving, // the server's name is being looked up
        connecting, // a connection of its own on the way
        probing, // asked for the bell
        awaiting, // waiting on the bell
        cancelling, // the wait is being cancelled, for a lend
        settling, // the wait ended: its cancels are still on the way
        absorbing, // a statement takes the cancel that may still be pending
        asking, // asked for the channel
        subscribing, // LISTEN sent
        listening, // on the channel
        unlistening, // leaving the channel for the bell
        resting, // given back, not watching yet
        lent, // with a caller
    };

    struct Mailbox;

    void connectNow();
    void connectTo(const PgParams &params);
    // An attempt that ended without watching: `unreachable` when no server answered.
    void attemptFailed(bool unreachable);
    void watching();
    void drive();
    void advanceConnect();
    void readResults();
    void onResult(pg_result *result);
    bool inStep() const;
    void fail(bool unreachable = true);
    void send(Stage stage, const QByteArray &sql, const QList<QByteArray> &params = {});
    void probe();
    void await();
    void listenOnChannel();
    void watch(bool forWrite);
    void dropNotifiers();
    void close(bool broken);
    void setWatching(bool watching, bool onBell);
    void poll();
    void resume();
    void park();
    void handOver();
    void takeGiven();
    bool sendCancel();
    void settle();
    void readNotifications();
    void reprobeLater();

    std::function<std::optional<PgParams>()> m_params;
    std::unique_ptr<PgConnection> m_conn;
    pg_conn *m_connecting = nullptr;
    pg_result *m_result = nullptr; // of the statement under way, until it ends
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
    quint64 m_lookup = 0; // the lookup whose answer is awaited
    std::shared_ptr<Mailbox> m_mailbox;
    QTimer m_rest; // a connection given back starts watching again
    QTimer m_reprobe; // on the channel: whether the bell is held now
    QTimer m_cancelBound; // a cancelled wait that doesn't end drops the connection
    QTimer m_cancelRetry; // a cancel that came before the wait began was dropped: another
    QTimer m_cancelCheck; // the wait ended: until every cancel sent has been taken
    // Cancels sent for this lend, and those the server has taken (counted by the pool threads
    // that sent them): one still on its way would cancel the caller's statement instead.
    int m_cancelsSent = 0;
    std::shared_ptr<std::atomic<int>> m_cancelsMade;
    bool m_cancelLanded = false; // the wait ended cancelled
    std::chrono::milliseconds m_reprobeDelay{1000};
    bool m_running = false;
    std::optional<qint64> m_gen; // the bell's generation heard last
    bool m_onChannel = false; // LISTENing on the connection
    int m_channelSession = 0; // the server's process that ran the LISTEN
    bool m_parkWanted = false; // a lend waits for the step under way to end
    bool m_missed = false; // not watched yet, or an attempt failed or watching broke off since

    // Between this thread and lenders; m_watching and m_onBell are read by isListening().
    mutable std::mutex m_lock;
    std::condition_variable m_handed;
    bool m_watching = false;
    bool m_onBell = false;
    quint64 m_handovers = 0; // handovers made; a lender waits for the next one
    std::unique_ptr<PgConnection> m_handedConn; // guarded by m_lock
    std::unique_ptr<PgConnection> m_givenConn; // guarded by m_lock
    bool m_gone = false; // stopped for good: lenders get nothing
};
