/*
 * Pins down the stamp of a text, its UTF-8 length with a 64-bit FNV-1a hash, and the cache of note
 * texts that sits in front of a source callback. The single-threaded tests use a source that
 * counts its calls, so a hit can be told from a read, and they work through eviction, pins,
 * updates and removal. Two threaded tests follow: one holds a read open with semaphores while the
 * cache changes, the other mixes the operations from eight threads and then checks the limits and
 * the byte count. The last test reads real files in several encodings through the file-backed
 * source.
 */
#include <QFile>
#include <QSemaphore>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "notes/BodyLoader.h"
#include "notes/ContentStamp.h"
#include "platform/ReadTextFile.h"

TEST(ContentStamp, LengthAndFnv1a)
{
    // With no bytes to mix in, the hash stays at FNV-1a's 64-bit starting value. Its top bit is
    // set, so the signed field holds a negative number; the Record test below sends this same
    // stamp through JSON for that reason.
    const ContentStamp empty{QString()};
    EXPECT_EQ(empty.length, 0);
    EXPECT_EQ(quint64(empty.hash), 0xcbf29ce484222325ULL);
    EXPECT_LT(empty.hash, 0);
    // The length counts UTF-8 bytes, not QChars: this is one UTF-16 unit but two bytes.
    EXPECT_EQ(ContentStamp(QString::fromUtf8("\u00e9")).length, 2);
    // Published FNV-1a 64 test vectors.
    EXPECT_EQ(quint64(ContentStamp(QStringLiteral("a")).hash), 0xaf63dc4c8601ec8cULL);
    EXPECT_EQ(quint64(ContentStamp(QStringLiteral("foobar")).hash), 0x85944171f73967e8ULL);

    // Streaming encoding agrees with QString's own UTF-8, surrogates and lone surrogates included.
    for (const QString &t :
         {QString::fromUtf8("h\u00e9llo \U0001F512 \u4e2d"), QString(QChar(0xD800)) + "x", QString(QChar(0xDC00))}) {
        // Whatever bytes toUtf8 writes for a lone surrogate, the stamp must count and hash the
        // same ones, or a text stamped from memory would differ from the same text stamped from
        // its bytes.
        const QByteArray utf8 = t.toUtf8();
        EXPECT_EQ(ContentStamp(t), ContentStamp::ofUtf8(utf8.constData(), utf8.size()));
        EXPECT_EQ(ContentStamp::utf8Length(t), utf8.size());
    }
    // Normalisation forms differ.
    EXPECT_NE(ContentStamp(QString::fromUtf8("\u00e9")), ContentStamp(QString::fromUtf8("e\u0301")));
}

TEST(ContentStamp, Record)
{
    const ContentStamp stamp(QStringLiteral("note"));
    // The stamp goes through JSON text and is parsed again, not merely through the object: a
    // 64-bit hash has more digits than a double can hold, and a loss would show only here.
    const QJsonObject o = QJsonDocument::fromJson(QJsonDocument(stamp.toJson()).toJson()).object();
    auto back = ContentStamp::fromJson(o);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, stamp);
    const ContentStamp negative{QString()};
    EXPECT_EQ(*ContentStamp::fromJson(QJsonDocument::fromJson(QJsonDocument(negative.toJson()).toJson()).object()),
              negative);
    // A missing hash, a length given as a string and a fractional length are refused rather than
    // converted, so a damaged record can't pass for a real stamp.
    EXPECT_FALSE(ContentStamp::fromJson(QJsonObject{{"length", 1}}).ok());
    EXPECT_FALSE(ContentStamp::fromJson(QJsonObject{{"length", "1"}, {"hash", 2}}).ok());
    EXPECT_FALSE(ContentStamp::fromJson(QJsonObject{{"length", 1.5}, {"hash", 2}}).ok());
}

namespace {

QUuid idFor(int i)
{
    // The number goes into data1 alone, where CountingSource reads it back to make "text <n>".
    // Zero gives the null id, which the cache has to take as a key like the others.
    return QUuid(uint(i), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
}

// A source that serves "text <n>" and counts its calls.
struct CountingSource
{
    // The counter is shared because the callback keeps its own reference to it, and atomic because
    // the stress test calls the source from several threads.
    std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);
    BodyLoader::Source source()
    {
        auto c = calls;
        return [c](const QUuid &id, const std::optional<QString> &) -> std::optional<QString> {
            ++*c;
            return QString("text %1").arg(id.data1);
        };
    }
};

} // namespace

TEST(BodyLoader, EvictsLeastRecentlyUsed)
{
    CountingSource src;
    BodyLoader loader(48, 8'388'608, src.source());
    for (int i = 0; i < 48; ++i)
        loader.put(idFor(i), "x");
    EXPECT_EQ(loader.text(idFor(0), std::nullopt, false), "x"); // a hit makes 0 the newest
    // This is the 49th text against a count of 48. Note 0 was put in first but has just been read,
    // so note 1 is now the oldest and is the one dropped.
    loader.put(idFor(48), "x");
    EXPECT_TRUE(loader.isCached(idFor(0)));
    EXPECT_FALSE(loader.isCached(idFor(1)));
    EXPECT_EQ(loader.stats().count, 48);
    EXPECT_EQ(*src.calls, 0);

    // Byte limit: a text over the limit is returned but not kept unless pinned.
    BodyLoader small(10, 10, src.source());
    small.put(idFor(1), "12345");
    // 5 + 7 = 12 bytes are over the limit of 10, so the older text goes and 7 bytes remain.
    small.put(idFor(2), "1234567");
    EXPECT_FALSE(small.isCached(idFor(1)));
    EXPECT_EQ(small.stats().bytes, 7);
    // These 11 bytes are over the limit by themselves. The older text is given up as well, which
    // is why the count falls to zero.
    small.put(idFor(3), "12345678901");
    EXPECT_FALSE(small.isCached(idFor(3)));
    EXPECT_EQ(small.stats().count, 0);
    // The pin is set before there is a text for the note; it still exempts the text that arrives
    // later from the byte limit.
    small.pin(idFor(4));
    small.put(idFor(4), QString::fromUtf8("\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9")); // 12 bytes
    EXPECT_TRUE(small.isCached(idFor(4)));
    EXPECT_EQ(small.stats().bytes, 12);
}

TEST(BodyLoader, CacheFlagPinsAndUpdates)
{
    CountingSource src;
    BodyLoader loader(48, 1 << 20, src.source());
    const QUuid a = idFor(7);
    EXPECT_EQ(loader.text(a, std::nullopt, false), "text 7");
    // With the last argument false a text is read and handed over but not kept, so the second call
    // reaches the source again. Once the note is pinned, the same call keeps the text.
    EXPECT_EQ(loader.text(a, std::nullopt, false), "text 7");
    EXPECT_EQ(*src.calls, 2);
    EXPECT_FALSE(loader.isCached(a));
    loader.pin(a);
    loader.text(a, std::nullopt, false);
    EXPECT_TRUE(loader.isCached(a));
    EXPECT_EQ(loader.stats().reads, 3);

    // Pin, pin, unpin: still pinned; the second unpin evicts at once when over the limit.
    BodyLoader one(1, 1 << 20, src.source());
    const QUuid p = idFor(1), q = idFor(2);
    one.pin(p);
    one.pin(p);
    one.put(p, "p");
    one.put(q, "q"); // q is the only unpinned text and the loader is over its count: q goes
    EXPECT_FALSE(one.isCached(q));
    one.unpin(p);
    EXPECT_TRUE(one.isCached(p));
    one.put(q, "q");
    EXPECT_FALSE(one.isCached(q));
    // Pins are counted, and this takes away the last one. When q comes in there are two unpinned
    // texts against a count of one, and p, the older, has to go.
    one.unpin(p);
    one.put(q, "q");
    EXPECT_TRUE(one.isCached(q));
    EXPECT_FALSE(one.isCached(p));

    // update stores only for kept notes; without a text it drops.
    BodyLoader up(48, 1 << 20, src.source());
    up.update(idFor(3), QString("new"));
    EXPECT_FALSE(up.isCached(idFor(3)));
    up.put(idFor(3), "old");
    up.update(idFor(3), QString("new"));
    EXPECT_EQ(up.text(idFor(3), std::nullopt, false), "new");
    up.update(idFor(3), std::nullopt);
    EXPECT_FALSE(up.isCached(idFor(3)));
    // A pin counts as being kept even while no text is held, so this update stores its text,
    // unlike the one for note 3 at the start.
    up.pin(idFor(4));
    up.update(idFor(4), QString("pinned"));
    EXPECT_TRUE(up.isCached(idFor(4)));

    // removeAll drops the texts and their byte count but leaves the running tally of reads as it
    // was.
    const auto before = up.stats();
    up.removeAll();
    EXPECT_EQ(up.stats().count, 0);
    EXPECT_EQ(up.stats().bytes, 0);
    EXPECT_EQ(up.stats().reads, before.reads);

    // A source without text changes nothing.
    BodyLoader none(48, 1 << 20,
                    [](const QUuid &, const std::optional<QString> &) { return std::optional<QString>(); });
    // Although the caller asks for the text to be kept, an empty answer is neither cached nor
    // counted as a read.
    EXPECT_FALSE(none.text(a, std::nullopt, true).has_value());
    EXPECT_EQ(none.stats().reads, 0);
}

TEST(BodyLoader, ReadRacingAWriteDoesNotCacheStaleText)
{
    // The first semaphore tells the test that the reader is inside the source; the second holds it
    // there until the cache has been changed. The loader must not hold its lock while the source
    // runs: put would then wait for the reader, and the reader for a release that comes after put.
    QSemaphore entered, release;
    BodyLoader loader(48, 1 << 20, [&](const QUuid &, const std::optional<QString> &) -> std::optional<QString> {
        entered.release();
        release.acquire();
        return QString("stale");
    });
    const QUuid id = idFor(1);
    for (const bool viaRemoveAll : {false, true}) {
        std::optional<QString> got;
        std::thread reader([&] { got = loader.text(id, std::nullopt, true); });
        entered.acquire();
        if (viaRemoveAll)
            loader.removeAll();
        else
            loader.put(id, "fresh");
        release.release();
        reader.join();
        EXPECT_EQ(got, "stale");
        // The reader still gets the text it read, but that text must not enter the cache after the
        // change. In the put round, a miss here would call the source again and block, since
        // nothing releases it a second time.
        if (viaRemoveAll)
            EXPECT_FALSE(loader.isCached(id));
        else
            EXPECT_EQ(loader.text(id, std::nullopt, true), "fresh");
        // The next round must start without a kept text, or its reader would be served from the
        // cache and never signal that it had entered the source.
        loader.forget(id);
    }
    EXPECT_EQ(loader.stats().reads, 2);
}

TEST(BodyLoader, StressEightThreads)
{
    CountingSource src;
    BodyLoader loader(48, 4096, src.source());
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&loader, t] {
            for (int i = 0; i < 20000; ++i) {
                // 7 shares no factor with 200, so each thread passes through all the notes,
                // starting at a different one. 200 and 11 share none either, so within 2200 steps
                // each note meets each of the operations below.
                const int n = (i * 7 + t * 13) % 200;
                const QUuid id = idFor(n);
                switch (i % 11) {
                case 0: loader.put(id, QString("text %1").arg(n)); break;
                case 1: loader.forget(id); break;
                case 2:
                    // Pin and unpin come as a pair, so no pin is left once the threads have ended
                    // and the limits checked below apply to all the kept texts.
                    loader.pin(id);
                    loader.unpin(id);
                    break;
                case 3: loader.update(id, QString("text %1").arg(n)); break;
                default: {
                    const auto text = loader.text(id, std::nullopt, i % 2 == 0);
                    // The source, put and update give a note the same text, so whatever the
                    // interleaving there is one right answer. An empty result compares unequal too
                    // and is reported.
                    if (text != QString("text %1").arg(n))
                        ADD_FAILURE() << "wrong text for " << n;
                }
                }
            }
        });
    }
    for (auto &t : threads)
        t.join();
    const auto stats = loader.stats();
    EXPECT_LE(stats.count, 48);
    EXPECT_LE(stats.bytes, 4096);
    // The byte count is added up again from the kept texts, which would show an eviction or
    // replacement that had not been booked. Passing false keeps these reads from adding texts
    // while they are counted.
    qint64 bytes = 0;
    for (int n = 0; n < 200; ++n)
        if (loader.isCached(idFor(n)))
            bytes += ContentStamp::utf8Length(*loader.text(idFor(n), std::nullopt, false));
    EXPECT_EQ(bytes, loader.stats().bytes);
}

TEST(BodyLoader, FilesSourceAndReadTextFile)
{
    const QString dir = VellTest::homeRoot() + "/files";
    VellTest::writeFile(dir + "/utf8.md", QString::fromUtf8("caf\u00e9").toUtf8());
    VellTest::writeFile(dir + "/bom.md", QByteArray("\xEF\xBB\xBF") + "hi");
    // The sizes are given explicitly because UTF-16 text contains zero bytes, at which a plain C
    // string would end.
    QByteArray utf16("\xFF\xFE", 2);
    utf16 += QByteArray("h\0i\0", 4);
    VellTest::writeFile(dir + "/utf16.md", utf16);
    // A lone E9 byte at the end is not valid UTF-8, so the reader has to fall back to Latin-1 to
    // get the accented letter.
    VellTest::writeFile(dir + "/latin1.md", QByteArray("caf\xE9"));
    EXPECT_EQ(readTextFile(dir + "/utf8.md"), QString::fromUtf8("caf\u00e9"));
    EXPECT_EQ(readTextFile(dir + "/bom.md"), "hi");
    EXPECT_EQ(readTextFile(dir + "/utf16.md"), "hi");
    EXPECT_EQ(readTextFile(dir + "/latin1.md"), QString::fromUtf8("caf\u00e9"));
    EXPECT_FALSE(readTextFile(dir + "/missing.md").has_value());
    EXPECT_FALSE(readTextFile(dir).has_value());

    auto loader = BodyLoader::files();
    EXPECT_EQ(loader->maxEntries(), 48);
    EXPECT_EQ(loader->maxBytes(), 8'388'608);
    EXPECT_EQ(loader->text(idFor(1), dir + "/utf8.md", true), QString::fromUtf8("caf\u00e9"));
    // The file source finds its text by the path alone, so an id without a path gives nothing.
    EXPECT_FALSE(loader->text(idFor(2), std::nullopt, true).has_value());
    EXPECT_FALSE(loader->text(idFor(3), dir + "/missing.md", true).has_value());
}
