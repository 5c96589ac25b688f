/*
 * Appends timing lines to a log file and measures them from one remembered interaction.
 * recordInteraction() replaces that label and time; markInteraction() then queues two callbacks,
 * one after painting and one after the events already waiting, which work out the time passed and
 * hand a line to append(). The remembered interaction has no lock, while append() has one for the
 * file.
 */
#include "platform/TimingFile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QMutex>
#include <functional>

#include <fcntl.h>
#include <unistd.h>

#include "platform/AfterPaints.h"

namespace {

TimingFile::Interaction &latest()
{
    // Its time stays 0 until the first recording, which the callbacks of markInteraction() take as
    // nothing to measure from.
    static TimingFile::Interaction interaction;
    return interaction;
}

QString milliseconds(double from, double to)
{
    // Seconds in, milliseconds out: from 2.000 to 2.016 gives "16.0".
    return QString::asprintf("%.1f", (to - from) * 1000.0);
}

} // namespace

QString TimingFile::path()
{
    static const QString p = qEnvironmentVariable("VELL_TIMING_FILE");
    return p;
}

bool TimingFile::isEnabled()
{
    static const bool on = qEnvironmentVariableIsSet("VELL_TIMING_FILE");
    return on;
}

double TimingFile::secondsNow()
{
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

void TimingFile::append(const QString &line)
{
    if (!isEnabled() || path().isEmpty())
        return;
    static QMutex mutex;
    QMutexLocker lock(&mutex);
    const int fd = ::open(QFile::encodeName(path()).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    // The newline goes out in the same write as the text, so a line isn't put together from two
    // appends.
    const QByteArray bytes = line.toUtf8() + '\n';
    [[maybe_unused]] ssize_t written = ::write(fd, bytes.constData(), size_t(bytes.size()));
    ::close(fd);
}

TimingFile::Interaction TimingFile::latestInteraction()
{
    return latest();
}

void TimingFile::recordInteraction(const QString &label)
{
    recordInteraction(label, secondsNow());
}

void TimingFile::recordInteraction(const QString &label, double at)
{
    if (!isEnabled())
        return;
    latest() = {label, at};
}

void TimingFile::markInteraction(const QString &what)
{
    if (!isEnabled())
        return;
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    const double t = secondsNow();
    const QString label = latest().label;
    const QString head = label + QStringLiteral(" \u2192 ") + what;
    // `at` is read when each line is written: a newer interaction meanwhile moves both. What the
    // application does on its own before the first input has nothing to be measured from.
    AfterPaints::post(nullptr, [head, t] {
        const double at = latest().at;
        if (at <= 0)
            return;
        append(head + QStringLiteral(": +") + milliseconds(at, t) + QStringLiteral(" ms, drawn +")
               + milliseconds(at, secondsNow()) + QStringLiteral(" ms"));
    });
    QMetaObject::invokeMethod(
        app,
        [app, head] {
            // Posted only when the outer call runs, so it lands behind whatever was queued up to
            // then, work added by earlier events among it.
            QMetaObject::invokeMethod(
                app,
                [head] {
                    if (latest().at <= 0)
                        return;
                    append(head + QStringLiteral(": idle +") + milliseconds(latest().at, secondsNow())
                           + QStringLiteral(" ms"));
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}
