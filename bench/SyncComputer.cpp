// One computer of the two-process sync benchmark: a process of its own, in a home of its own, with
// the application's sync controller on its own sync database and settings file. It takes one
// command a line on its standard input and answers a line on its standard output, each answer
// stamped with the machine's monotonic clock (the same for every process), so the benchmark can
// time a change from the moment one computer saves it to the moment the other holds it.
//
//   first line: {"host", "port", "database", "account", "password"} as JSON
//   note ID TEXT         saves the note's text        -> "saved NS"
//   setting KEY VALUE    sets a synced setting        -> "saved NS"
//   expect-note ID TEXT  waits until the note holds the text     -> "seen NS"
//   expect-setting KEY VALUE  waits until the setting holds it   -> "seen NS"
//   quit                 waits for a running pass and ends
// Once its first pass ended it says "ready"; a failure is a line beginning "error".
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QTimer>
#include <QUuid>
#include <chrono>
#include <cstdio>
#include <unistd.h>

#include "platform/Defaults.h"
#include "platform/MemoryKeyStore.h"
#include "platform/Workers.h"
#include "sync/LocalStore.h"
#include "sync/PostgresTransport.h"
#include "sync/SyncController.h"

namespace {

void say(const QByteArray &line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

QByteArray now()
{
    return QByteArray::number(
        qint64(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
                   .count()));
}

class Computer : public QObject
{
public:
    Computer() : m_input(STDIN_FILENO, QSocketNotifier::Read)
    {
        connect(&m_input, &QSocketNotifier::activated, this, &Computer::readInput);
        // What is awaited is looked at whenever the controller says something changed, and often
        // besides: a setting lands in the settings file after the pass that fetched it.
        m_poll.setInterval(2);
        connect(&m_poll, &QTimer::timeout, this, &Computer::check);
    }

private:
    void readInput()
    {
        char chunk[4096];
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n <= 0) {
            quit();
            return;
        }
        m_buffer.append(chunk, n);
        for (qsizetype end; (end = m_buffer.indexOf('\n')) >= 0;) {
            const QByteArray line = m_buffer.left(end);
            m_buffer.remove(0, end + 1);
            command(QString::fromUtf8(line));
        }
    }

    void command(const QString &line)
    {
        if (!m_sync) {
            configure(line.toUtf8());
            return;
        }
        const QString verb = line.section(u' ', 0, 0);
        const QString key = line.section(u' ', 1, 1);
        const QString value = line.section(u' ', 2).replace(QStringLiteral("\\n"), QStringLiteral("\n"));
        if (verb == QLatin1String("note")) {
            const QUuid id = QUuid::fromString(key);
            const QByteArray at = now();
            const auto store = m_sync->store();
            const bool known = store->body(id).valueOr(std::nullopt).has_value();
            const bool saved = known ? store->updateBody(id, value, QDateTime::currentDateTimeUtc(), 0).ok()
                                     : store->createNote(value, std::nullopt, id, QDateTime::currentDateTimeUtc()).ok();
            say(saved ? "saved " + at : QByteArray("error the note couldn't be saved"));
        } else if (verb == QLatin1String("setting")) {
            const QByteArray at = now();
            Defaults::standard().setString(key, value);
            say("saved " + at);
        } else if (verb == QLatin1String("expect-note") || verb == QLatin1String("expect-setting")) {
            m_expectNote = verb == QLatin1String("expect-note");
            m_expectKey = key;
            m_expectValue = value;
            m_expecting = true;
            m_poll.start();
            check();
        } else if (verb == QLatin1String("quit")) {
            quit();
        } else {
            say("error unknown command");
        }
    }

    void configure(const QByteArray &json)
    {
        const QJsonObject o = QJsonDocument::fromJson(json).object();
        SyncServerAddress address;
        address.host = o.value(QStringLiteral("host")).toString();
        address.port = o.value(QStringLiteral("port")).toInt();
        address.database = o.value(QStringLiteral("database")).toString();
        address.account = o.value(QStringLiteral("account")).toString();
        m_keys->put(SyncServerAddress::keyStoreService, address.keyStoreAccount(), false,
                    o.value(QStringLiteral("password")).toString().toUtf8());
        m_sync = std::make_unique<SyncController>(QDir::homePath() + QStringLiteral("/Synced.sqlite"),
                                                  Defaults::standard());
        m_sync->setTransportFactory([address, keys = m_keys](std::shared_ptr<LocalStore> store) {
            return std::make_shared<PostgresTransport>(store, address, keys.get());
        });
        connect(m_sync.get(), &SyncController::changed, this, &Computer::check);
        connect(m_sync.get(), &SyncController::passEnded, this, &Computer::check);
        m_sync->setEnabled(true);
        m_starting = true;
        m_poll.start();
    }

    void check()
    {
        if (m_starting) {
            if (m_sync->lastSynced()) {
                m_starting = false;
                m_poll.stop();
                say("ready");
            } else if (m_sync->notice()) {
                say("error " + m_sync->notice()->toUtf8());
                quit();
            }
            return;
        }
        if (!m_expecting)
            return;
        const bool holds = m_expectNote ? m_sync->store()->body(QUuid::fromString(m_expectKey)).valueOr(std::nullopt)
                == std::optional(m_expectValue)
                                        : Defaults::standard().stringValue(m_expectKey) == m_expectValue;
        if (holds) {
            m_expecting = false;
            m_poll.stop();
            say("seen " + now());
        }
    }

    void quit()
    {
        if (m_sync)
            m_sync->waitForSync();
        QCoreApplication::quit();
    }

    QSocketNotifier m_input;
    QByteArray m_buffer;
    QTimer m_poll;
    std::shared_ptr<MemoryKeyStore> m_keys = std::make_shared<MemoryKeyStore>();
    std::unique_ptr<SyncController> m_sync;
    bool m_starting = false;
    bool m_expecting = false;
    bool m_expectNote = false;
    QString m_expectKey;
    QString m_expectValue;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int code = 0;
    {
        Computer computer;
        code = app.exec();
    }
    // The background work ends before the statics it uses go.
    Workers::shared().shutdown(Workers::quitBound);
    return code;
}
