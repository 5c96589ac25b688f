#include "platform/TimingFile.h"

#include <QFile>
#include <QMutex>

#include <fcntl.h>
#include <unistd.h>

QString TimingFile::path()
{
    static const QString p = qEnvironmentVariable("VELL_TIMING_FILE");
    return p;
}

bool TimingFile::isEnabled()
{
    return !path().isEmpty();
}

void TimingFile::append(const QString &line)
{
    if (!isEnabled())
        return;
    static QMutex mutex;
    QMutexLocker lock(&mutex);
    const int fd = ::open(QFile::encodeName(path()).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    const QByteArray bytes = line.toUtf8() + '\n';
    [[maybe_unused]] ssize_t written = ::write(fd, bytes.constData(), size_t(bytes.size()));
    ::close(fd);
}
