#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>

#include "syncserver/PgConnection.h"

class QSocketNotifier;

// Hears of changes to an account's zones as they commit: one connection of its own, LISTENing on
// the account's channel, driven by the event loop (connecting included), so it never blocks the
// thread it lives on. While it can't listen (no server, a broken connection) it says "changed"
// every poll interval instead, and tries again; after a break it says so once at once, since
// changes may have passed unheard.
class PostgresChangeListener : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::seconds pollInterval{60};

    // `params` gives the connection's parameters afresh at each attempt (the password among them).
    explicit PostgresChangeListener(std::function<PgParams()> params, QObject *parent = nullptr);
    ~PostgresChangeListener() override;

    void start();
    void stop();
    bool isListening() const { return m_stage == Stage::listening; }
    void setPollInterval(std::chrono::milliseconds interval);

signals:
    void changed();
    void listeningChanged(bool listening);

private:
    enum class Stage { idle, connecting, askingChannel, subscribing, listening };

    void connectNow();
    void drive();
    void advanceConnect();
    void readResults();
    void watch(bool forWrite);
    void dropNotifiers();
    void close(bool broken);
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
    bool m_running = false;
};
