// tobu share: a program of its own beside the companion, which runs it, so that the companion
// itself stays free of the core.
#include <QCoreApplication>
#include <QTextStream>

#include "ShareCommand.h"

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tobu"));
    const std::optional<SharedInbox> inbox = SharedInbox::shared();
    if (!inbox) {
        QTextStream(stderr) << "tobu share: there is no data folder to share into\n";
        return 1;
    }
    return ShareCommand::run(QCoreApplication::arguments().mid(1), *inbox);
}
