#include <QFile>
#include <QStringEncoder>
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "platform/FileIO.h"
#include "platform/ReadTextFile.h"

#include <sys/stat.h>
#include <unistd.h>

TEST(ReadTextFile, OnlyRegularFilesOfABoundedSizeAreRead)
{
    const QString root = VellTest::homeRoot() + "/odd";
    ASSERT_TRUE(FileIO::createDirectory(root).ok());
    // A pipe with no writer would block a plain open forever.
    ASSERT_EQ(::mkfifo(QFile::encodeName(root + "/pipe.md").constData(), 0644), 0);
    ASSERT_TRUE(QFile::link("/dev/zero", root + "/zero.md"));
    QFile huge(root + "/huge.md");
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    ASSERT_TRUE(huge.resize(maxTextFileBytes + 1)); // sparse: no disk used
    huge.close();
    VellTest::writeFile(root + "/real.md", "text");
    ASSERT_TRUE(QFile::link(root + "/real.md", root + "/link.md"));

    EXPECT_FALSE(readTextFile(root + "/pipe.md"));
    EXPECT_FALSE(readTextFile(root + "/zero.md"));
    EXPECT_FALSE(readTextFile(root + "/huge.md"));
    EXPECT_FALSE(readTextFile(root));
    EXPECT_EQ(readTextFile(root + "/link.md"), QString("text"));
}

TEST(ReadTextFile, TextIsWrittenBackInTheEncodingItWasReadIn)
{
    const struct
    {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"mostly UTF-8 with one bad byte", QByteArray("caf\xC3\xA9 \xFF na\xC3\xAFve\n")},
        {"UTF-8 with a byte-order mark",
         QByteArray("\xEF\xBB\xBF"
                    "caf\xC3\xA9\n")},
        {"UTF-16 little-endian",
         QByteArray("\xFF\xFE"
                    "a\0\xE9\0\n\0",
                    8)},
        {"plain UTF-8", QByteArray("caf\xC3\xA9\n")},
    };
    const QString file = VellTest::homeRoot() + "/enc.md";
    for (const auto &c : cases) {
        VellTest::writeFile(file, c.bytes);
        const std::optional<TextFile> read = readTextFileWithEncoding(file);
        ASSERT_TRUE(read) << c.name;
        EXPECT_EQ(encodeText(read->text, *read), c.bytes) << c.name;
        // An edit keeps every byte around it.
        const QByteArray edited = encodeText(read->text + "x", *read);
        EXPECT_TRUE(edited.startsWith(c.bytes)) << c.name;
    }
    // A character Latin 1 can't hold is not lost: the file becomes UTF-8.
    VellTest::writeFile(file, QByteArray("a\xFF"));
    const std::optional<TextFile> latin = readTextFileWithEncoding(file);
    ASSERT_TRUE(latin);
    EXPECT_EQ(encodeText(latin->text + QString::fromUtf8("€"), *latin), QByteArray("a\xC3\xBF\xE2\x82\xAC"));
}

// UTF-16 without a byte-order mark shows by its NULs in every other byte: it is read as UTF-16 and
// an edit is written in it, not appended in UTF-8. Text with stray NULs of no such shape is not.
TEST(ReadTextFile, Utf16WithoutAByteOrderMarkIsKnownByItsShape)
{
    const QString text = QString::fromUtf8("# Caf\xC3\xA9\nna\xC3\xAFve \xE2\x80\x94 done\n");
    const auto utf16 = [&](QStringConverter::Encoding encoding, const QString &t) {
        return QByteArray(QStringEncoder(encoding).encode(t));
    };
    const struct
    {
        const char *name;
        QByteArray bytes;
        std::optional<QString> decoded;
        std::optional<QByteArray> edited; // of the text with "x" added
    } cases[] = {
        {"little-endian", utf16(QStringConverter::Utf16LE, text), text, utf16(QStringConverter::Utf16LE, text + "x")},
        {"big-endian", utf16(QStringConverter::Utf16BE, text), text, utf16(QStringConverter::Utf16BE, text + "x")},
        {"UTF-8 with NULs here and there", QByteArray("abc\0de\0f", 8), std::nullopt, std::nullopt},
    };
    const QString file = VellTest::homeRoot() + "/wide.md";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        VellTest::writeFile(file, c.bytes);
        const std::optional<TextFile> read = readTextFileWithEncoding(file);
        ASSERT_TRUE(read);
        if (c.decoded) {
            EXPECT_EQ(read->text, *c.decoded);
        } else {
            EXPECT_EQ(read->encoding, QStringConverter::Utf8);
        }
        EXPECT_EQ(encodeText(read->text, *read), c.bytes);
        if (c.edited) {
            EXPECT_EQ(encodeText(read->text + "x", *read), *c.edited);
        }
    }
}
