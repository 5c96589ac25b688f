#include <QApplication>
#include <QDir>
#include <QTextStream>
#include <QTimer>
#include <QWidget>

#include "base/LaunchClock.h"
#include "desktop/DesktopEntry.h"
#include "desktop/InstanceChannel.h"
#include "desktop/LaunchRequest.h"
#include "platform/HeapRelease.h"
#include "platform/Platform.h"
#include "platform/StallWatch.h"
#include "window/AppDelegate.h"
#include "window/OrlamereApp.h"

namespace {

QStringList rawArguments(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}

// Tells the user, on the terminal, what was not opened.
void report(const QStringList &refused, const QStringList &skipped)
{
    QTextStream err(stderr);
    for (const QString &item : refused)
        err << "Orlamere: not a file, a folder or a note link: " << item << Qt::endl;
    for (const QString &item : skipped)
        err << "Orlamere: no file or folder to open at " << item << Qt::endl;
}

// Run before the libraries' own start-up code, which takes most of the time before main: a
// termination signal that early already waits for the application instead of ending the process
// unsaved and unclean. Only the loading of the libraries comes before it.
void catchSignalsFirst(int, char **, char **)
{
    OrlamereApp::catchTerminationSignals();
}
[[gnu::section(".preinit_array"), gnu::used]] void (*const catchSignalsAtLoad)(int, char **, char **)
    = catchSignalsFirst;

} // namespace

int main(int argc, char **argv)
{
    // The timing log counts a start from here, as close to the user's click as the process gets.
    LaunchClock::start();
    HeapRelease::limitArenas();
    const QStringList arguments = rawArguments(argc, argv);
    if (arguments.contains(QStringLiteral("--install-desktop-entry"))
        || arguments.contains(QStringLiteral("--remove-desktop-entry"))) {
        QCoreApplication app(argc, argv);
        return DesktopEntry::runFromArguments(arguments, QCoreApplication::applicationFilePath());
    }

    // A copy that runs already gets what this start names, and this start ends: no application
    // object, no window, one round trip on the socket.
    const LaunchRequest request = LaunchRequest::fromArguments(arguments, QDir::currentPath());
    report(request.refused, {});
    InstanceClient::Answer answer = InstanceClient::handOver(request);
    if (answer.outcome == InstanceClient::Outcome::handedOver) {
        report({}, answer.skipped);
        return answer.skipped.isEmpty() ? 0 : 1;
    }

    // The diagram page's web engine, when a note first shows a diagram, shares the window's GL.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    // A developer's run (and the tests of the real application) can ask to hear of every stall.
    StallWatch::startFromEnvironment();
    InstanceServer server;
    if (!server.listen()) {
        // Another copy started at the same moment and won the socket: it gets the request.
        answer = InstanceClient::handOver(request);
        if (answer.outcome == InstanceClient::Outcome::handedOver) {
            report({}, answer.skipped);
            return answer.skipped.isEmpty() ? 0 : 1;
        }
        QTextStream(stderr) << "Orlamere: starting without the one-copy socket: " << server.errorString() << Qt::endl;
    }
    OrlamereApp orlamere(request, &server);
    // Refused for the user's safety: said in the window too, once the window is up.
    if (const QString refusal = server.refusal(); !refusal.isEmpty())
        QTimer::singleShot(0, &app, [refusal] {
            Platform::presentError(QStringLiteral("Other starts of Tobu can't reach this one: ") + refusal);
        });
    return orlamere.run();
}
