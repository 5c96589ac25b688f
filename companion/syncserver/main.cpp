// The companion's sync server commands, a program of their own: they need the core's platform
// area, which the companion, started for every agent hook event, is kept free of. `tobu
// sync-server` runs this program in its own place.
#include <QCoreApplication>

#include "SyncServerCommand.h"

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tobu"));
    return SyncServerCommand::run(QCoreApplication::arguments().mid(1));
}
