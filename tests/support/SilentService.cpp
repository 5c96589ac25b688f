/*
 * Runs a Python helper as a child process and blocks until it reports itself ready. listen() and
 * own() differ only in the arguments they pass to start(), and the child then runs until stop() or
 * the destructor kills it.
 */
#include "SilentService.h"

#include <QFileInfo>
#include <QProcessEnvironment>

#include "platform/StallWatch.h"

SilentService::~SilentService()
{
    stop();
}

bool SilentService::listen(const QString &path)
{
    m_path = path;
    return start({QStringLiteral("--socket"), path});
}

bool SilentService::own(const QString &address, const QString &name)
{
    return start({QStringLiteral("--bus"), address, QStringLiteral("--name"), name});
}

bool SilentService::start(const QStringList &arguments)
{
    // The test waits for its own helper; the window has nothing to do with it.
    const StallWatch::Excused waiting;
    // The system's interpreter, which has the D-Bus bindings.
    const QString python
        = QFileInfo::exists("/usr/bin/python3") ? QStringLiteral("/usr/bin/python3") : QStringLiteral("python3");
    // The helper's errors go straight to the test's own stderr, leaving stdout for the ready line.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(python, QStringList{QStringLiteral(VELL_SUPPORT_DIR "/silent_service.py")} + arguments);
    if (!m_process.waitForStarted(10000))
        return false;
    // Output may arrive in pieces, so this waits for a whole line; the ten seconds bound each
    // wait, not their sum.
    while (!m_process.canReadLine()) {
        if (!m_process.waitForReadyRead(10000))
            return false;
    }
    return m_process.readLine().trimmed() == "ready";
}

void SilentService::stop()
{
    // Lets the destructor follow an explicit stop(), or a start that failed.
    if (m_process.state() == QProcess::NotRunning)
        return;
    const StallWatch::Excused waiting;
    m_process.kill();
    m_process.waitForFinished(5000);
}
