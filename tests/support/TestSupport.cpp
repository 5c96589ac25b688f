#include "TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <gtest/gtest.h>

namespace VellTest {

static QString g_root;

QString homeRoot()
{
    return g_root;
}
void setHomeRoot(const QString &root)
{
    g_root = root;
}

bool waitFor(const std::function<bool()> &predicate, std::chrono::milliseconds timeout)
{
    QDeadlineTimer deadline(timeout);
    while (!predicate()) {
        if (deadline.hasExpired())
            return predicate();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

void spin(std::chrono::milliseconds duration)
{
    QDeadlineTimer deadline(duration);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
}

void checkFixtures(const QString &folder, const QString &input, const QString &output,
                   const std::function<QString(const QString &)> &produce)
{
    const QDir dir(folder);
    const QStringList cases = dir.entryList({QStringLiteral("*.") + input}, QDir::Files, QDir::Name);
    ASSERT_FALSE(cases.isEmpty()) << folder.toStdString();
    const bool update = qEnvironmentVariableIsSet("VELL_UPDATE_FIXTURES");
    for (const QString &name : cases) {
        SCOPED_TRACE(name.toStdString());
        const QString actual = produce(QString::fromUtf8(readFile(dir.filePath(name))));
        const QString expectedPath = dir.filePath(QFileInfo(name).completeBaseName() + u'.' + output);
        if (update)
            writeFile(expectedPath, actual.toUtf8());
        else
            EXPECT_EQ(actual, QString::fromUtf8(readFile(expectedPath)));
    }
}

QString quoted(QStringView text)
{
    QString s = text.toString();
    s.replace(u'\\', QLatin1String("\\\\"));
    s.replace(u'\n', QLatin1String("\\n"));
    s.replace(u'\t', QLatin1String("\\t"));
    return u'"' + s + u'"';
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

} // namespace VellTest
