#pragma once

#include <QString>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "syncserver/PgConnection.h"

// The relay of a sync database: the one session there that listens for the server's
// notifications, and rings the bells of the accounts whose zones changed, so that only those
// accounts' devices wake (the schema's "bells"). While it runs, a change costs the server the same
// however many devices of other accounts are connected; while none runs, devices listen on their
// accounts' channels, and every change wakes every one of them.
//
// run() blocks, on a thread of its own, until stop(); it connects again after a break (holding
// every bell anew) and ends when another session is the database's relay already.
class SyncServerRelay
{
public:
    // How it names itself to the server, so that it can be told apart from the devices.
    static inline const QByteArray applicationName = "Tobu sync relay";
    // How long a relay started beside a server waits for it to come back before it ends.
    static constexpr std::chrono::seconds outOfReachBound{60};

    // A connection to the sync database by a superuser, or none with the error said.
    using Connect = std::function<std::unique_ptr<PgConnection>(PgError *error)>;

    explicit SyncServerRelay(Connect connect);
    ~SyncServerRelay();
    SyncServerRelay(const SyncServerRelay &) = delete;
    SyncServerRelay &operator=(const SyncServerRelay &) = delete;

    enum class Ended {
        stopped, // stop() was called
        anotherRelay, // the database has its relay already
        unreachable, // the server was out of reach for longer than the bound given
    };
    // Runs until it ends; with a bound, it ends once the server has been out of reach that long.
    Ended run(std::optional<std::chrono::milliseconds> giveUpAfter = std::nullopt);
    // From any thread: run() returns soon.
    void stop();

    // Whether it relays now: connected, the database's relay, holding its bells.
    bool isRelaying() const { return m_relaying; }
    // Bells rung so far.
    quint64 rings() const { return m_rings; }
    // The processor time of the thread that runs it, so far.
    std::chrono::nanoseconds cpuTime() const { return std::chrono::nanoseconds(m_cpuNs.load()); }

private:
    enum class Session { broken, anotherRelay, stopped };
    Session relay(PgConnection &conn);
    bool waitReadable(int socket, std::chrono::milliseconds timeout);
    void noteCpu();

    Connect m_connect;
    int m_wake = -1; // an eventfd that stop() writes
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_relaying{false};
    std::atomic<quint64> m_rings{0};
    std::atomic<qint64> m_cpuNs{0};
};
