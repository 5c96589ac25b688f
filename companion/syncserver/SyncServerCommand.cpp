#include "SyncServerCommand.h"

#include <QTextStream>

#include "syncserver/LocalSyncServer.h"

namespace SyncServerCommand {

namespace {

const char kUsage[] = "usage: tobu sync-server init | add-user NAME | status\n";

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
    QTextStream(stderr) << kUsage;
    return 2;
}

} // namespace SyncServerCommand
