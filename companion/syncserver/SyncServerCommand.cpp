#include "SyncServerCommand.h"

#include <QCoreApplication>
#include <QTextStream>
#include <atomic>
#include <csignal>

#include "syncserver/LocalSyncServer.h"

namespace SyncServerCommand {

namespace {

const char kUsage[] = "usage: tobu sync-server init [--listen NAME...] | listen NAME... | add-user NAME |\n"
                      "                          password NAME | wipe NAME [--yes] | start | stop | status |\n"
                      "                          relay [--detach] | vacuum\n"
                      "  NAME  a host name or address other computers reach this one by (\"localhost\" alone:\n"
                      "        this computer only)\n";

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

int usage()
{
    QTextStream(stderr) << kUsage;
    return 2;
}

int told(const Result<QString> &result)
{
    if (!result)
        return fail(result.error());
    QTextStream(stdout) << *result;
    return 0;
}

} // namespace

int run(const QStringList &arguments)
{
    const QString command = arguments.value(0);
    const QStringList rest = arguments.mid(1);
    QTextStream out(stdout);
    if (command == QLatin1String("init")) {
        std::optional<QStringList> listen;
        if (!rest.isEmpty()) {
            if (rest.first() != QLatin1String("--listen") || rest.size() < 2)
                return usage();
            listen = rest.mid(1);
        }
        // What the desktop's autostart runs, where there is no service manager: this program.
        return told(LocalSyncServer::init(listen, {QCoreApplication::applicationFilePath(), QStringLiteral("start")}));
    }
    if (command == QLatin1String("listen") && !rest.isEmpty())
        return told(LocalSyncServer::listen(rest));
    if ((command == QLatin1String("add-user") || command == QLatin1String("password")) && rest.size() == 1) {
        const bool made = command == QLatin1String("add-user");
        const QString &name = rest.first();
        const auto password = made ? LocalSyncServer::addUser(name) : LocalSyncServer::setPassword(name);
        if (!password)
            return fail(password.error());
        // Shown this once, for the person to type into Tobu on their other computer; the server
        // keeps only a verifier of it.
        out << (made ? QStringLiteral("Made the account %1. Its password, shown only now:\n")
                     : QStringLiteral("Set a new password for %1; the old one no longer signs in. Shown only "
                                      "now:\n"))
                   .arg(name)
            << QString::fromLatin1(*password) << '\n';
        return 0;
    }
    if (command == QLatin1String("wipe")) {
        QStringList names = rest;
        const bool yes = names.removeAll(QStringLiteral("--yes")) > 0;
        if (names.size() != 1 || names.first().startsWith(u'-'))
            return usage();
        return told(LocalSyncServer::wipe(names.first(), [yes](const QString &what) {
            QTextStream(stdout) << what;
            if (yes)
                return true;
            QTextStream(stdout) << "Delete it? Type yes to go on: " << Qt::flush;
            // Anything but "yes", the end of the input included, keeps everything.
            const QString answer = QTextStream(stdin).readLine();
            return answer.trimmed() == QLatin1String("yes");
        }));
    }
    if (command == QLatin1String("relay") && rest == QStringList{QStringLiteral("--detach")}) {
        // For the service manager, once the server takes connections: the relay runs on its own.
        LocalSyncServer::startRelay();
        return 0;
    }
    if (command == QLatin1String("relay") && rest.isEmpty()) {
        // In the foreground: ends at SIGTERM or SIGINT, or once the server is gone for a minute.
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
    if (rest.isEmpty()) {
        if (command == QLatin1String("start"))
            return told(LocalSyncServer::start());
        if (command == QLatin1String("stop"))
            return told(LocalSyncServer::stop());
        if (command == QLatin1String("status"))
            return told(LocalSyncServer::status());
        if (command == QLatin1String("vacuum"))
            return told(LocalSyncServer::vacuum());
    }
    return usage();
}

} // namespace SyncServerCommand
