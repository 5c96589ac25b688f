// Files the main thread lets go of are closed on a thread of their own, and every one of them is
// closed: while the application runs, and when it quits right after a save.
#include <QDir>
#include <QFileInfo>
#include <fcntl.h>
#include <unistd.h>

#include "StoreSupport.h"
#include "platform/Workers.h"
#include "store/DescriptorCloser.h"

using namespace std::chrono_literals;
using StoreTest::byTitle;
using StoreTest::FolderStoreTest;

namespace {
// The descriptors of this process open on files under `folder`, those a rename replaced included
// (their links end in " (deleted)").
int openUnder(const QString &folder)
{
    int count = 0;
    const QString prefix = QFileInfo(folder).canonicalFilePath() + '/';
    for (const QFileInfo &fd : QDir("/proc/self/fd").entryInfoList(QDir::Files | QDir::System)) {
        if (fd.symLinkTarget().startsWith(prefix))
            ++count;
    }
    return count;
}

int openFile(const QString &path)
{
    return ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
}
} // namespace

// A save renames a new file over the note's: the old one stays held a moment for late writes into
// it, then is let go, and its descriptor is closed; the note saves again as well as before.
TEST_F(FolderStoreTest, AFileASaveReplacedIsClosedOnceLetGo)
{
    NoteStore &s = isolated();
    ASSERT_TRUE(VellTest::waitFor([&] { return !s.isScanning(); }));
    const QUuid id = byTitle(s, "Alpha")->id();
    const int before = openUnder(root);
    for (const QString text : {"# Alpha\nsaved once", "# Alpha\nsaved twice"}) {
        SCOPED_TRACE(text.toStdString());
        s.updateText(id, text, true);
        s.saveNow();
        EXPECT_EQ(VellTest::readFile(root + "/Alpha.md"), text.toUtf8());
        EXPECT_TRUE(presented.isEmpty());
        EXPECT_EQ(openUnder(root), before + 1) << "the replaced file is held a moment";
        EXPECT_TRUE(VellTest::waitFor([&] { return openUnder(root) == before; }, 5s))
            << openUnder(root) << " open, " << before << " before";
    }
    // A library closed right after a save lets go of its held files at once.
    s.updateText(id, "# Alpha\nsaved and left", true);
    s.saveNow();
    ASSERT_EQ(openUnder(root), before + 1);
    s.switchToBuiltIn();
    EXPECT_TRUE(VellTest::waitFor([&] { return openUnder(root) == 0; }, 2s)) << openUnder(root);
}

// Quitting stops the closer's thread once it has closed every descriptor given; a descriptor let
// go of after that is closed by its caller at once. Off the main thread the caller closes it.
TEST(DescriptorCloser, ClosesEveryDescriptorGivenAlsoAtQuit)
{
    const QString folder = VellTest::homeRoot() + "/closing";
    QDir(folder).removeRecursively();
    std::vector<int> fds;
    for (int i = 0; i < 200; ++i) {
        const QString path = folder + QString("/f%1").arg(i);
        VellTest::writeFile(path, "x");
        fds.push_back(openFile(path));
        ASSERT_GE(fds.back(), 0);
        QFile::remove(path); // as a file a save renamed over: the close frees it
    }
    ASSERT_EQ(openUnder(folder), 200);
    {
        Workers owner;
        DescriptorCloser closer(owner);
        for (int i = 0; i < 100; ++i)
            closer.close(fds[size_t(i)]);
        EXPECT_TRUE(VellTest::waitFor([&] { return closer.pending() == 0; }));
        EXPECT_EQ(openUnder(folder), 100);

        // A save's files let go of, and the quit right after.
        for (int i = 100; i < 199; ++i)
            closer.close(fds[size_t(i)]);
        EXPECT_TRUE(owner.shutdown(Workers::quitBound));
        EXPECT_EQ(closer.pending(), 0u);
        EXPECT_EQ(openUnder(folder), 1);
        closer.close(fds[199]);
        EXPECT_EQ(openUnder(folder), 0) << "closed by the caller once the closer has ended";
    }

    Workers owner;
    DescriptorCloser closer(owner);
    const QString path = folder + "/off";
    VellTest::writeFile(path, "x");
    const int fd = openFile(path);
    std::atomic<bool> closed = false;
    owner.spawn("test", [&] {
        closer.close(fd);
        closed = openUnder(folder) == 0;
    });
    EXPECT_TRUE(VellTest::waitFor([&] { return closed.load(); }));
    QDir(folder).removeRecursively();
}
