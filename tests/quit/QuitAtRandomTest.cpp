// The real application, started on a large library and ended by the termination signal at random
// moments of its launch (what a logout or a shutdown does): every run ends at once and cleanly,
// and the library's files are as they were. The moments count from when the process can take the
// signal, a few dozen milliseconds after it is started, once the system has loaded its libraries.
//
// A few moments run by default; TOBU_QUIT_RUNS sets how many per case (scripts/quit-at-random
// runs the full count), TOBU_QUIT_SEED repeats a series.
#include <QDirIterator>
#include <QRandomGenerator>
#include <algorithm>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "LibraryGenerator.h"
#include "QuitSupport.h"

namespace {

using namespace QuitTest;

constexpr int launchWindowMs = 3000; // the signals fall in the first three seconds

int runsPerCase()
{
    bool ok = false;
    const int asked = qEnvironmentVariableIntValue("TOBU_QUIT_RUNS", &ok);
    return ok && asked > 0 ? asked : 3;
}

// What a file is on disk, as far as a change would show: its size, its time and its node.
struct Stamp
{
    qint64 size = -1;
    qint64 modifiedNs = 0;
    quint64 inode = 0;
    bool operator==(const Stamp &) const = default;
};

QHash<QString, Stamp> stamps(const QString &root)
{
    QHash<QString, Stamp> found;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st;
        if (::lstat(QFile::encodeName(path).constData(), &st) == 0)
            found.insert(path.mid(root.size() + 1),
                         {qint64(st.st_size), qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
                          quint64(st.st_ino)});
    }
    return found;
}

// The changes between two looks at a folder, one line each; none when it is unchanged.
QStringList changes(const QHash<QString, Stamp> &before, const QHash<QString, Stamp> &after)
{
    QStringList lines;
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        if (!after.contains(it.key()))
            lines << "gone: " + it.key();
        else if (!(after.value(it.key()) == it.value()))
            lines << "changed: " + it.key();
    }
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        if (!before.contains(it.key()))
            lines << "new: " + it.key();
    }
    return lines;
}

qint64 percentile(QList<qint64> values, double p)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values[qsizetype(p * double(values.size() - 1) + 0.5)];
}

} // namespace

TEST(QuitAtRandom, EveryRunEndsCleanlyAndLeavesTheLibraryAsItWas)
{
    const QString library = LibraryGenerator::generate(VellTest::homeRoot() + "/Library10k", 10000);
    const QHash<QString, Stamp> original = stamps(library);
    ASSERT_GT(original.size(), 10000);
    AppHome home("app-home", library);

    // A first start reads the folder and, quitting, writes the snapshot the next starts read.
    {
        bool idle = false;
        const Ended ended = quitOnceIdle(home, idle);
        ASSERT_TRUE(idle);
        ASSERT_EQ(ended.status, 0) << ended.console.toStdString();
        EXPECT_EQ(stallsIn(ended.console), QStringList()) << "from the window's first list to its rest";
        ASSERT_TRUE(home.hasSnapshot()) << ended.console.toStdString();
    }

    const int runs = runsPerCase();
    const quint32 seed = qEnvironmentVariableIsSet("TOBU_QUIT_SEED")
        ? quint32(qEnvironmentVariableIntValue("TOBU_QUIT_SEED"))
        : QRandomGenerator::global()->generate();
    QRandomGenerator random(seed);
    std::cout << "quit at random: " << runs << " moments a case, seed " << seed << std::endl;
    QList<qint64> worst;
    for (const bool snapshot : {true, false}) {
        QList<qint64> took;
        for (int run = 0; run < runs; ++run) {
            // One moment in each of `runs` equal parts of the launch, so the whole of it is tried.
            const int moment = run * launchWindowMs / runs + int(random.bounded(launchWindowMs / runs + 1));
            const std::string name = (snapshot ? "from the snapshot, " : "without a snapshot, ")
                + std::to_string(moment) + " ms after the start";
            SCOPED_TRACE(name);
            if (!snapshot)
                QDir(home.snapshots()).removeRecursively();
            ASSERT_EQ(home.hasSnapshot(), snapshot);
            QProcess process;
            home.start(process);
            ASSERT_TRUE(process.waitForStarted(10000));
            ASSERT_TRUE(waitUntilItCatchesSignals(process));
            QThread::msleep(moment);
            const Ended ended = terminate(process);
            took.append(ended.ms);
            std::cout << "  " << name << ": ended with " << ended.status << " in " << ended.ms << " ms" << std::endl;
            EXPECT_EQ(ended.status, 0) << ended.console.toStdString();
            EXPECT_TRUE(ended.inTime) << ended.ms << " ms\n" << ended.console.toStdString();
            const QStringList changed = changes(original, stamps(library));
            EXPECT_TRUE(changed.isEmpty()) << changed.join('\n').toStdString();
        }
        std::cout << "quit at random, " << (snapshot ? "from the snapshot" : "without a snapshot")
                  << ": signal to exit p50 " << percentile(took, 0.5) << " ms, max " << percentile(took, 1.0)
                  << " ms over " << took.size() << " runs" << std::endl;
        worst += took;
    }

    // Beside them, the quit of a window that has shown its library and sits idle.
    bool cameToRest = false;
    const Ended idle = quitOnceIdle(home, cameToRest);
    EXPECT_TRUE(cameToRest);
    EXPECT_EQ(idle.status, 0) << idle.console.toStdString();
    EXPECT_EQ(stallsIn(idle.console), QStringList()) << "from the window's first list to its rest";
    std::cout << "quit at random: an idle window quits in " << idle.ms << " ms; at random moments p50 "
              << percentile(worst, 0.5) << " ms, max " << percentile(worst, 1.0) << " ms" << std::endl;
}
