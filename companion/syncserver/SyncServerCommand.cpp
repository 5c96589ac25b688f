#include "SyncServerCommand.h"

#include <QCoreApplication>
#include <QTextStream>
#include <atomic>
#include <csignal>

#include "syncserver/LocalSyncServer.h"

namespace SyncServerCommand {

namespace {

const char kUsage[] = "usage: tobu sync-server init | add-user NAME | status | relay\n";

// The relay running in this process, for the signal that ends it; stop() only sets a flag and
// writes to a descriptor, which a signal handler may do.
std::atomic<SyncServerRelay *> g_relay{nullptr};

void stopRelay(int)
{
    if (SyncServerRelay *relay = g_relay.load())
        relay->stop();
}

int fail(const QString &message)
{
    QTextStream(stderr) << "tobu: " << message << '\n';
    return 1;
}

} // namespace

int run(const QStringList &arguments)
{
    const QString command = arguments.value(0);
    QTextStream out(stdout);
    if (command == QLatin1String("init") && arguments.size() == 1) {
        const auto made = LocalSyncServer::init();
        if (!made)
            return fail(made.error());
        LocalSyncServer::startRelay(QCoreApplication::applicationFilePath());
        out << *made;
        return 0;
    }
    if (command == QLatin1String("add-user") && arguments.size() == 2) {
        const auto password = LocalSyncServer::addUser(arguments.at(1));
        if (!password)
            return fail(password.error());
        // Shown this once, for the person to type into their own Tobu; the server keeps only a
        // verifier of it.
        out << "Made the account " << arguments.at(1) << ". Its password, shown only now:\n"
            << QString::fromLatin1(*password) << '\n';
        return 0;
    }
    if (command == QLatin1String("status") && arguments.size() == 1) {
        const auto status = LocalSyncServer::status();
        if (!status)
            return fail(status.error());
        out << *status;
        return 0;
    }
    if (command == QLatin1String("relay") && arguments.size() == 1) {
        // In the foreground, for a service manager: ends at SIGTERM or SIGINT.
        std::unique_ptr<SyncServerRelay> relay;
        std::signal(SIGTERM, stopRelay);
        std::signal(SIGINT, stopRelay);
        const auto ended = LocalSyncServer::runRelay(relay, [](SyncServerRelay *running) { g_relay = running; });
        g_relay = nullptr;
        if (!ended)
            return fail(ended.error());
        out << *ended << '\n';
        return 0;
    }
    QTextStream(stderr) << kUsage;
    return 2;
}

} // namespace SyncServerCommand
