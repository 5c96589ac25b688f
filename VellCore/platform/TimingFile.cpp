#include "platform/TimingFile.h"

#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QTimer>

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

namespace {
// Main thread only, like every writer and reader of the latest interaction.
struct Interaction
{
    QString label;
    qint64 at = 0; // ns on the process clock
};
Interaction &latest()
{
    static Interaction interaction;
    return interaction;
}
qint64 nowNs()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer c;
        c.start();
        return c;
    }();
    return clock.nsecsElapsed();
}
QString ms(qint64 ns)
{
    return QString::asprintf("%.1f", double(ns) / 1e6);
}
} // namespace

void TimingFile::setLatestInteraction(const QString &label)
{
    if (!isEnabled())
        return;
    latest() = {label, nowNs()};
}

QString TimingFile::latestInteraction()
{
    return latest().label;
}

double TimingFile::millisecondsSinceInteraction()
{
    return double(nowNs() - latest().at) / 1e6;
}

void TimingFile::markInteraction(const QString &what)
{
    if (!isEnabled())
        return;
    const qint64 t = nowNs();
    const QString label = latest().label;
    // Drawing happens in the turn of the event loop after the change; idle is one turn later.
    QTimer::singleShot(0, [label, what, t] {
        const qint64 at = latest().at;
        append(label + QStringLiteral(" → ") + what + QStringLiteral(": +") + ms(t - at)
               + QStringLiteral(" ms, drawn +") + ms(nowNs() - at) + QStringLiteral(" ms"));
        QTimer::singleShot(0, [label, what] {
            append(label + QStringLiteral(" → ") + what + QStringLiteral(": idle +") + ms(nowNs() - latest().at)
                   + QStringLiteral(" ms"));
        });
    });
}
