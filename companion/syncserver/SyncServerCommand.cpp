#include "SyncServerCommand.h"

#include <QCoreApplication>
#include <QTextStream>

#include "syncserver/LocalSyncServer.h"

namespace SyncServerCommand {

namespace {

const char kUsage[] = "usage: tobu sync-server init [--listen NAME...] | listen NAME... | add-user NAME |\n"
                      "                          password NAME | start | stop | status\n"
                      "  NAME  a host name or address other computers reach this one by (\"localhost\" alone:\n"
                      "        this computer only)\n";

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
    if (rest.isEmpty()) {
        if (command == QLatin1String("start"))
            return told(LocalSyncServer::start());
        if (command == QLatin1String("stop"))
            return told(LocalSyncServer::stop());
        if (command == QLatin1String("status"))
            return told(LocalSyncServer::status());
    }
    return usage();
}

} // namespace SyncServerCommand
