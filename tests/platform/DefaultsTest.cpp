/*
 * Exercises the settings store both in memory (VolatileDefaults) and on disk (Defaults): typed
 * reads, change signals, launch arguments, damaged files and reloading. Tests of what was saved
 * open a second Defaults on the same path, so what they read comes from the file. The program also
 * defines its own fsync, which normally passes straight on to the system's but can be made to
 * block; the last test uses that to stop one thread in the middle of a save while another reads.
 */
#include <QFileInfo>
#include <QSignalSpy>
#include <atomic>
#include <condition_variable>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <mutex>

#include "TestSupport.h"
#include "platform/Defaults.h"
#include "platform/VolatileDefaults.h"
#include "platform/Workers.h"

namespace {

// A disk that keeps a flush waiting for as long as a test holds it: every fsync of this program
// passes through here.
struct HeldFlush
{
    std::mutex lock;
    // Signals in both directions: the flush tells the test it is held, and the test tells the
    // flush to go on.
    std::condition_variable changed;
    bool holding = false;
    bool waiting = false; // a flush is held now
};

HeldFlush &heldFlush()
{
    static HeldFlush held;
    return held;
}

} // namespace

// Defined in the program itself, this takes the place of the C library's fsync when symbols are
// resolved.
extern "C" int fsync(int fd)
{
    HeldFlush &h = heldFlush();
    {
        std::unique_lock lock(h.lock);
        if (h.holding) {
            h.waiting = true;
            h.changed.notify_all();
            // Waiting gives up the mutex, which lets the test see waiting and later clear holding.
            h.changed.wait(lock, [&] { return !h.holding; });
            h.waiting = false;
        }
    }
    // RTLD_NEXT skips this definition and finds the system's; calling fsync by name here would
    // recurse without end.
    static const auto system = reinterpret_cast<int (*)(int)>(::dlsym(RTLD_NEXT, "fsync"));
    return system(fd);
}

TEST(Defaults, NewInMemoryStoreAnswersFallbacks)
{
    VolatileDefaults d;
    EXPECT_TRUE(d.value("k").isUndefined());
    EXPECT_FALSE(d.boolValue("k"));
    EXPECT_EQ(d.integerValue("k"), 0);
    EXPECT_EQ(d.doubleValue("k"), 0.0);
    EXPECT_FALSE(d.string("k").has_value());
}

// Numbers and truth values convert into each other (2.75 reads as 2 and as true), but a number is
// not a string and the stored string "YES" is not a truth value.
TEST(Defaults, TypedReadsConvertOnlyNumbersAndTruthValues)
{
    VolatileDefaults d;
    d.setBool("b", true);
    EXPECT_EQ(d.integerValue("b"), 1);
    EXPECT_EQ(d.doubleValue("b"), 1.0);
    d.setDouble("x", 2.75);
    EXPECT_EQ(d.integerValue("x"), 2);
    EXPECT_TRUE(d.boolValue("x"));
    d.setInteger("i", 5);
    EXPECT_FALSE(d.string("i").has_value());
    EXPECT_EQ(d.stringValue("i", "fallback"), "fallback");
    d.setString("s", "YES");
    EXPECT_FALSE(d.boolValue("s"));
    EXPECT_TRUE(d.boolValue("s", true)); // wrong kind reads as the caller's default
    EXPECT_EQ(d.integerValue("s"), 0);

    d.setValue("list", QJsonArray{"a", "b"});
    EXPECT_EQ(d.stringList("list"), QStringList({"a", "b"}));
    EXPECT_TRUE(d.array("list").has_value());
    // One element that is not a string makes the whole list unreadable as strings; it is not
    // dropped.
    d.setValue("mixed", QJsonArray{"a", 1});
    EXPECT_FALSE(d.stringList("mixed").has_value());
    EXPECT_TRUE(d.array("mixed").has_value());

    // The length is given because the first byte is zero and would otherwise end the literal.
    d.setData("blob", QByteArray("\x00\x01\xff", 3));
    EXPECT_EQ(d.data("blob"), QByteArray("\x00\x01\xff", 3));
    EXPECT_FALSE(d.data("s").has_value());

    // Storing null removes the key.
    d.setValue("s", QJsonValue::Null);
    EXPECT_FALSE(d.contains("s"));
}

TEST(Defaults, InstancesDoNotShareValues)
{
    VolatileDefaults a, b;
    a.setString("k", "v");
    EXPECT_FALSE(b.contains("k"));
    EXPECT_FALSE(Defaults::standard().contains("k"));
}

TEST(Defaults, FilePersistsPrivatelyAndReloads)
{
    const QString path = VellTest::homeRoot() + "/config/Orlamere/settings.json";
    {
        Defaults d(path);
        QSignalSpy spy(&d, &Defaults::changed);
        d.setDouble("editorFontSize", 17);
        d.setDouble("editorFontSize", 17); // unchanged: no second signal, no write
        d.setString("theme", "paper");
        EXPECT_EQ(spy.count(), 2);
        EXPECT_EQ(spy.at(0).at(0).toString(), "editorFontSize");
    }
    EXPECT_EQ(QFileInfo(path).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
    Defaults again(path);
    EXPECT_EQ(again.doubleValue("editorFontSize"), 17);
    EXPECT_EQ(again.stringValue("theme"), "paper");
}

TEST(Defaults, DamagedFileIsSetAsideNotOverwritten)
{
    const QString dir = VellTest::homeRoot() + "/damaged";
    VellTest::writeFile(dir + "/settings.json", "{ not json");
    Defaults d(dir + "/settings.json");
    // This save would destroy the unreadable text if it had not been kept under another name.
    d.setBool("k", true);
    const QStringList aside = QDir(dir).entryList({"settings.json.damaged-*"});
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(VellTest::readFile(dir + "/" + aside.first()), "{ not json");
}

TEST(Defaults, LaunchArgumentsShadowStoredValuesWithoutBeingWritten)
{
    const QString path = VellTest::homeRoot() + "/args/settings.json";
    Defaults d(path);
    d.setString("theme", "paper");
    // An argument takes the next one as its value unless that starts with a dash: -VellBackground
    // is followed by --ignored and so reads as true.
    d.setArguments({"-theme", "graphite", "-editorFontSize", "20", "-VellTestNotch", "YES", "-VellBackground",
                    "--ignored", "-name", "two words"});
    EXPECT_EQ(d.stringValue("theme"), "graphite");
    // Text from an argument converts to numbers and truth values, unlike a stored string.
    EXPECT_EQ(d.doubleValue("editorFontSize"), 20);
    EXPECT_TRUE(d.boolValue("VellTestNotch"));
    EXPECT_TRUE(d.boolValue("VellBackground"));
    EXPECT_EQ(d.stringValue("name"), "two words");
    EXPECT_EQ(d.dictionary().value("theme").toString(), "paper");
    Defaults reread(path);
    EXPECT_EQ(reread.stringValue("theme"), "paper");
}

TEST(Defaults, ReloadingFromAnotherFileAnnouncesOnlyWhatChanged)
{
    const QString first = VellTest::homeRoot() + "/first/settings.json";
    const QString second = VellTest::homeRoot() + "/second/settings.json";
    VellTest::writeFile(second, R"({"theme": "paper", "editorFontSize": 17})");
    Defaults d(first);
    d.setString("theme", "paper");
    d.setBool("wordCount", true);
    // Attached after the first two settings, so it records only what reload announces: theme is
    // "paper" in both files and stays silent, editorFontSize appears and wordCount disappears.
    QSignalSpy spy(&d, &Defaults::changed);
    d.reload(second);
    QStringList announced;
    for (const QList<QVariant> &signal : spy)
        announced << signal.at(0).toString();
    announced.sort();
    EXPECT_EQ(announced, (QStringList{"editorFontSize", "wordCount"}));
    EXPECT_EQ(d.filePath(), second);
    EXPECT_FALSE(d.contains("wordCount"));

    // Writes go to the new file; the old one keeps what it had.
    d.setString("theme", "ember");
    EXPECT_EQ(Defaults(second).stringValue("theme"), "ember");
    EXPECT_EQ(Defaults(first).stringValue("theme"), "paper");
}

// A setting read while another thread's save waits for the disk is answered at once (as the window
// reads settings while a background task saves one): only saves wait for each other. The save
// still reaches the file whole.
TEST(Defaults, AReadDoesNotWaitForAnotherThreadsSaveToReachTheDisk)
{
    const QString path = VellTest::homeRoot() + "/held/settings.json";
    Defaults defaults(path);
    // Saved before the hold begins, or this thread itself would block in fsync.
    defaults.setString("theme", "dark");
    HeldFlush &h = heldFlush();
    const auto release = [&h] {
        std::lock_guard lock(h.lock);
        h.holding = false;
        h.changed.notify_all();
    };
    {
        std::lock_guard lock(h.lock);
        h.holding = true;
    }
    bool held = false;
    std::atomic<bool> read{false};
    QString theme;
    {
        WorkerThread saving("save held at the disk", [&defaults] { defaults.setBool("migrated", true); });
        {
            std::unique_lock lock(h.lock);
            held = h.changed.wait_for(lock, std::chrono::seconds(30), [&h] { return h.waiting; });
        }
        WorkerThread reading("read beside it", [&] {
            theme = defaults.stringValue("theme");
            read = true;
        });
        // Without a held flush the wait is skipped, since an answer would prove nothing.
        const bool answered = held && VellTest::waitFor([&] { return read.load(); }, std::chrono::seconds(10));
        // Released before the results are checked, and even when the read never came, so the
        // saving thread can finish.
        release();
        EXPECT_TRUE(held) << "the save never reached its flush";
        EXPECT_TRUE(answered) << "the read waited for the save's flush";
    }
    EXPECT_EQ(theme, "dark");
    EXPECT_TRUE(defaults.boolValue("migrated"));
    Defaults again(path);
    EXPECT_TRUE(again.boolValue("migrated"));
    EXPECT_EQ(again.stringValue("theme"), "dark");
}
