// Benchmarks run with a private home like the tests, so generated libraries never touch a user's files.
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include "BenchSupport.h"
#include "platform/Workers.h"

static QString g_root;
QString VellBench::homeRoot()
{
    return g_root;
}

int main(int argc, char **argv)
{
    QTemporaryDir home(QDir::tempPath() + "/vell-bench-XXXXXX");
    g_root = home.path();
    for (const char *sub : {"data", "config", "cache"})
        QDir(g_root).mkpath(sub);
    qputenv("HOME", g_root.toUtf8());
    qputenv("XDG_DATA_HOME", (g_root + "/data").toUtf8());
    qputenv("XDG_CONFIG_HOME", (g_root + "/config").toUtf8());
    qputenv("XDG_CACHE_HOME", (g_root + "/cache").toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The diagram module brings the web engine in after start, and the engine can only share its
    // GL contexts if the application was told before it was made.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The background work ends before the statics it uses go.
    Workers::shared().shutdown(Workers::quitBound);
    return 0;
}
