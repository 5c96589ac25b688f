// vell-fuzz TARGET [--seconds N] [--seed S] [--iteration I] [--input FILE] [--out DIR] [--slow S] [--console]
//
// Runs one target (or "all", the time shared) on inputs made from seed S until N seconds have
// passed, and stops at the first input that breaks a promise, takes too long or (in a sanitizer
// build) makes the sanitizer report. Either way it prints the seed and the input's number and
// keeps the input in DIR, so that `--seed S --iteration I` (or `--input FILE`) runs it again. An
// input slower than --slow seconds (and a second per megabyte of it) fails too; --console lets the
// readers' console lines through.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "Fuzz.h"
#include "platform/Workers.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#include <sanitizer/common_interface_defs.h>
#define VELL_FUZZ_SANITIZER 1
#endif

namespace {

// What a death reports: set before every input, read by the death handler, which may run inside
// a signal handler and so only writes what was made ready here.
struct Current
{
    char message[512] = {};
    char path[4096] = {};
    const char *bytes = nullptr;
    size_t size = 0;
} g_current;

// Where the driver (and a sanitizer) reports: the error output as it was given. The readers' own
// console lines (libical warns of every malformed line) go to a file of their own, emptied before
// every input and shown when the input fails or kills the driver; the sanitizers' reports are
// written there too. (A report file of the sanitizers' own would be closed again by the
// undefined-behaviour sanitizer, a library of its own, when it first reports.)
FILE *g_log = stderr;
int g_logFd = STDERR_FILENO;
bool g_console = true;
volatile sig_atomic_t g_reported = 0;

void writeAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        data += n;
        size -= size_t(n);
    }
}

void keepCurrentInput()
{
    if (!g_current.bytes || !g_current.path[0])
        return;
    const int fd = ::open(g_current.path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    writeAll(fd, g_current.bytes, g_current.size);
    ::close(fd);
}

// What the current input made the readers (or a sanitizer) write, to the driver's error output.
void showConsole()
{
    if (g_console || ::lseek(STDERR_FILENO, 0, SEEK_SET) < 0)
        return;
    // Not on the stack: this may run on a signal's small stack of its own.
    static char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(STDERR_FILENO, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        writeAll(g_logFd, buffer, size_t(n));
    }
}

void onDeath()
{
    if (g_reported)
        return;
    g_reported = 1;
    showConsole();
    keepCurrentInput();
    writeAll(g_logFd, g_current.message, strlen(g_current.message));
}

void onSignal(int signal)
{
    onDeath();
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

// A crash is a signal, caught on a stack of its own so that a stack overflowed by the input still
// reports; in a sanitizer build the sanitizer takes the faults, calls back at its death and (asked
// to) aborts.
void catchCrashes()
{
    static char altStack[1 << 16];
    stack_t ss = {};
    ss.ss_sp = altStack;
    ss.ss_size = sizeof altStack;
    sigaltstack(&ss, nullptr);
    struct sigaction sa = {};
    sa.sa_handler = onSignal;
    sa.sa_flags = SA_ONSTACK | SA_RESETHAND;
#ifdef VELL_FUZZ_SANITIZER
    __sanitizer_set_death_callback(onDeath);
    sigaction(SIGABRT, &sa, nullptr);
#else
    for (int s : {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL})
        sigaction(s, &sa, nullptr);
#endif
}

// The console file emptied for the next input.
void clearConsole()
{
    if (!g_console && ::ftruncate(STDERR_FILENO, 0) == 0)
        ::lseek(STDERR_FILENO, 0, SEEK_SET);
}

std::uint64_t inputSeed(std::uint64_t seed, std::uint64_t iteration)
{
    Fuzz::Rng mix(seed ^ (iteration * 0xD1342543DE82EF95ull));
    mix.next();
    return mix.next();
}

QList<QByteArray> seedsOf(const Fuzz::Target &target)
{
    QList<QByteArray> seeds;
    if (!target.corpus)
        return seeds;
    const QDir dir(QStringLiteral(":/corpus/") + QString::fromLatin1(target.corpus));
    for (const QString &name : dir.entryList(QDir::Files, QDir::Name)) {
        QFile f(dir.filePath(name));
        if (f.open(QIODevice::ReadOnly))
            seeds << f.readAll();
    }
    if (seeds.isEmpty()) {
        std::fprintf(g_log, "vell-fuzz: no seeds for %s\n", target.name);
        std::exit(2);
    }
    return seeds;
}

struct Options
{
    QString target;
    double seconds = 10;
    std::uint64_t seed = 0;
    bool seedGiven = false;
    std::optional<std::uint64_t> iteration;
    QString input;
    QString out = QStringLiteral("fuzz-failures");
    double slowSeconds = 10;
    bool console = false;
};

int usage()
{
    std::fprintf(g_log,
                 "usage: vell-fuzz TARGET|all [--seconds N] [--seed S] [--iteration I] [--input FILE] "
                 "[--out DIR] [--slow SECONDS] [--console]\ntargets:\n");
    for (const Fuzz::Target &t : Fuzz::targets())
        std::fprintf(g_log, "  %-10s %s\n", t.name, t.about);
    return 2;
}

struct Outcome
{
    qint64 inputs = 0;
    qint64 slowestMs = 0;
    qsizetype slowestSize = 0;
    bool failed = false;
};

// Runs one input; false when it failed (told, and kept).
bool runOne(const Fuzz::Target &target, const QByteArray &input, const QString &label, const QString &again,
            const Options &options, Outcome &outcome)
{
    QDir().mkpath(options.out);
    const QByteArray keptAt = QDir(options.out).absoluteFilePath(label).toLocal8Bit();
    const QByteArray message = QStringLiteral("vell-fuzz: %1 died on %2 (%3 bytes), kept in %4; again: %5\n")
                                   .arg(QString::fromLatin1(target.name), label)
                                   .arg(input.size())
                                   .arg(QString::fromLocal8Bit(keptAt), again)
                                   .toLocal8Bit();
    qstrncpy(g_current.message, message.constData(), sizeof g_current.message);
    qstrncpy(g_current.path, keptAt.constData(), sizeof g_current.path);
    g_current.bytes = input.constData();
    g_current.size = size_t(input.size());

    clearConsole();
    QElapsedTimer timer;
    timer.start();
    std::optional<QString> problem = target.run(input);
    const qint64 ms = timer.elapsed();
    ++outcome.inputs;
    if (ms > outcome.slowestMs) {
        outcome.slowestMs = ms;
        outcome.slowestSize = input.size();
    }
    // Slow: past the bound and a second for every megabyte, so that only work that grows faster
    // than the input does fails, never a large input read at the usual pace.
    const qint64 bound = qint64(options.slowSeconds * 1000) + input.size() * 1000 / (1024 * 1024);
    if (!problem && ms > bound)
        problem = QStringLiteral("took %1 ms (more than %2 ms)").arg(ms).arg(bound);
    g_current.bytes = nullptr;
    if (!problem)
        return true;
    showConsole();
    QFile kept(QString::fromLocal8Bit(keptAt));
    if (!kept.open(QIODevice::WriteOnly) || kept.write(input) != input.size() || !kept.flush())
        std::fprintf(g_log, "vell-fuzz: can't keep the input in %s\n", keptAt.constData());
    std::fprintf(g_log, "vell-fuzz: %s failed on %s (%lld bytes): %s\n  kept in %s; again: %s\n", target.name,
                 qPrintable(label), qlonglong(input.size()), qPrintable(*problem), keptAt.constData(),
                 qPrintable(again));
    outcome.failed = true;
    return false;
}

Outcome runTarget(const Fuzz::Target &target, const Options &options, double seconds)
{
    Outcome outcome;
    const QList<QByteArray> seeds = seedsOf(target);
    const QString name = QString::fromLatin1(target.name);
    if (!options.input.isEmpty()) {
        QFile f(options.input);
        if (!f.open(QIODevice::ReadOnly)) {
            std::fprintf(g_log, "vell-fuzz: can't read %s\n", qPrintable(options.input));
            std::exit(2);
        }
        const QByteArray input = f.readAll();
        runOne(target, input, QFileInfo(options.input).fileName() + QStringLiteral(".again"),
               QStringLiteral("vell-fuzz %1 --input %2").arg(name, options.input), options, outcome);
        return outcome;
    }
    // The seeds themselves first: each must pass as it stands.
    if (!options.iteration) {
        for (qsizetype i = 0; i < seeds.size(); ++i)
            if (!runOne(target, seeds[i], QStringLiteral("%1-seed-%2").arg(name).arg(i),
                        QStringLiteral("the corpus's seed %1 of %2").arg(i).arg(name), options, outcome))
                return outcome;
    }
    QElapsedTimer timer;
    timer.start();
    for (std::uint64_t i = options.iteration.value_or(0);; ++i) {
        if (!options.iteration && timer.elapsed() >= qint64(seconds * 1000))
            break;
        Fuzz::Rng rng(inputSeed(options.seed, i));
        const QByteArray input = target.make(rng, seeds, target.dictionary);
        const QString label = QStringLiteral("%1-%2-%3").arg(name).arg(options.seed).arg(i);
        const QString again
            = QStringLiteral("scripts/fuzz %1 --seed %2 --iteration %3").arg(name).arg(options.seed).arg(i);
        if (!runOne(target, input, label, again, options, outcome) || options.iteration)
            break;
    }
    return outcome;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The readers see a home of their own, as in the tests.
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/vell-fuzz-XXXXXX"));
    if (!home.isValid())
        qFatal("vell-fuzz: no temporary folder");
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + QStringLiteral("/cache")).toUtf8());

    Options options;
    const QStringList args = app.arguments().mid(1);
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        const auto value = [&]() -> QString {
            if (i + 1 >= args.size()) {
                std::fprintf(g_log, "vell-fuzz: %s needs a value\n", qPrintable(a));
                std::exit(2);
            }
            return args[++i];
        };
        bool ok = true;
        if (a == QLatin1String("--seconds"))
            options.seconds = value().toDouble(&ok);
        else if (a == QLatin1String("--seed")) {
            options.seed = value().toULongLong(&ok);
            options.seedGiven = true;
        } else if (a == QLatin1String("--iteration"))
            options.iteration = value().toULongLong(&ok);
        else if (a == QLatin1String("--input"))
            options.input = value();
        else if (a == QLatin1String("--out"))
            options.out = value();
        else if (a == QLatin1String("--slow"))
            options.slowSeconds = value().toDouble(&ok);
        else if (a == QLatin1String("--console"))
            options.console = true;
        else if (a.startsWith(u'-') || !options.target.isEmpty())
            return usage();
        else
            options.target = a;
        if (!ok) {
            std::fprintf(g_log, "vell-fuzz: %s takes a number\n", qPrintable(a));
            return 2;
        }
    }
    QList<const Fuzz::Target *> chosen;
    for (const Fuzz::Target &t : Fuzz::targets())
        if (options.target == QLatin1String("all") || options.target == QLatin1String(t.name))
            chosen << &t;
    if (chosen.isEmpty())
        return usage();
    if ((options.iteration || !options.input.isEmpty()) && chosen.size() != 1) {
        std::fprintf(g_log, "vell-fuzz: --iteration and --input run one target\n");
        return 2;
    }
    if (!options.seedGiven) {
        QFile random(QStringLiteral("/dev/urandom"));
        if (!random.open(QIODevice::ReadOnly) || random.read(reinterpret_cast<char *>(&options.seed), 8) != 8)
            options.seed = quint64(QDateTime::currentMSecsSinceEpoch());
        options.seed &= 0xFFFFFFFFFFFFull; // short enough to type
    }

    if (!options.console) {
        const int out = ::dup(STDERR_FILENO);
        const QByteArray consolePath = (home.path() + QStringLiteral("/console")).toLocal8Bit();
        const int console = ::open(consolePath.constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        FILE *log = out >= 0 ? ::fdopen(out, "w") : nullptr;
        if (log && console >= 0 && ::dup2(console, STDERR_FILENO) >= 0) {
            std::setvbuf(log, nullptr, _IOLBF, 0);
            g_log = log;
            g_logFd = out;
            g_console = false;
        }
        if (console >= 0)
            ::close(console);
    }
    catchCrashes();

    int status = 0;
    for (const Fuzz::Target *t : chosen) {
        if (options.iteration)
            std::fprintf(g_log, "vell-fuzz: %s, seed %llu, input %llu\n", t->name, qulonglong(options.seed),
                         qulonglong(*options.iteration));
        else if (options.input.isEmpty())
            std::fprintf(g_log, "vell-fuzz: %s for %.0f s, seed %llu\n", t->name, options.seconds / chosen.size(),
                         qulonglong(options.seed));
        const Outcome o = runTarget(*t, options, options.seconds / chosen.size());
        std::fprintf(g_log, "vell-fuzz: %s: %lld inputs%s; slowest %lld ms (%lld bytes)\n", t->name,
                     qlonglong(o.inputs), o.failed ? ", FAILED" : ", all passed", qlonglong(o.slowestMs),
                     qlonglong(o.slowestSize));
        if (o.failed) {
            status = 1;
            break;
        }
    }
    Workers::shared().shutdown(Workers::quitBound);
    return status;
}
