/*
 * Checks the text form of a locked note and the static functions that recognise, title, seal and
 * open it. The form is a title line starting with the lock symbol, then a box line made of a
 * marker and Base64. seal builds it from text, title and a 32-byte key; open finds the box and
 * gives the text or an error. A Python script with its own AES-GCM seals and opens the same boxes,
 * so an error shared by seal and open would still show.
 */
#include <QProcess>
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "notes/LockManager.h"

namespace {

const QString lock = QString::fromUtf8("\U0001F512");

// Gives the same 32 bytes for the same seed, and other bytes for another seed. Seed 1 starts 31,
// 38, 45, and values too large for a char wrap round.
QByteArray testKey(char seed = 1)
{
    QByteArray key(32, '\0');
    for (int i = 0; i < 32; ++i)
        key[i] = char(seed * 31 + i * 7);
    return key;
}

// Runs the independent AES-GCM implementation; nothing when it fails.
std::optional<QByteArray> python(const QString &mode, const QByteArray &key, const QByteArray &arg)
{
    QProcess p;
    p.start("python3",
            {QString(VELL_TEST_DATA) + "/aesgcm.py", mode, QString::fromLatin1(key.toHex()), QString::fromLatin1(arg)});
    // A program that can't start, runs beyond 30 seconds, crashes or reports an error gives the
    // same empty result, so callers can't tell these apart.
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return std::nullopt;
    return p.readAllStandardOutput().trimmed();
}

// Relies on the title taking up exactly one line, which seal ensures by turning line breaks into
// spaces. Without a second line the result is empty.
QString boxLine(const QString &locked)
{
    return locked.split('\n').value(1);
}

} // namespace

TEST(LockManager, Recognition)
{
    // The symbol must be the very first character, after at most one byte order mark, and a marker
    // may stand anywhere. A selector or combining mark after the symbol makes it a different
    // character, so such text is not locked.
    const std::pair<QString, bool> cases[] = {
        {lock + " Plans\nvell-locked:v1:AAAA\n", true},
        {lock + " Old\nbrask-locked:v1:AAAA\n", true},
        {lock + "vell-locked:v1:", true}, // nothing but the symbol and a marker anywhere
        {lock + " Plans\nno marker", false},
        {" " + lock + " Plans\nvell-locked:v1:AAAA", false},
        {"\n" + lock + " Plans\nvell-locked:v1:AAAA", false},
        // The byte order mark another editor puts before a file's text is no character of it.
        {QString(QChar(0xFEFF)) + lock + " P\nvell-locked:v1:AAAA", true},
        {QString(QChar(0xFEFF)) + " " + lock + " P\nvell-locked:v1:AAAA", false},
        {QString(QChar(0xFEFF)) + QChar(0xFEFF) + lock + " P\nvell-locked:v1:AAAA", false},
        {lock + QChar(0xFE0F) + " P\nvell-locked:v1:AAAA", false},
        {lock + QChar(0x0301) + " P\nvell-locked:v1:AAAA", false},
        {"", false},
    };
    for (const auto &[text, locked] : cases)
        EXPECT_EQ(LockManager::isLocked(text), locked) << text.toStdString();
}

TEST(LockManager, VisibleTitle)
{
    // The title is read more leniently than the lock is recognised: leading blank lines, a
    // selector after the symbol and a missing marker are all accepted. When nothing is left after
    // trimming, the fixed name is used.
    const std::pair<QString, QString> cases[] = {
        {lock + "  Plans\t\nvell-locked:v1:x", "Plans"},
        {lock + "   \nvell-locked:v1:x", "Locked Note"},
        {lock + " \nvell-locked:v1:x", "Locked Note"},
        {"\n\n" + lock + " Late\nx", "Late"},
        {"", "Locked Note"},
        {lock + QChar(0xFE0F) + " Both", "Both"}, // the selector goes with the symbol
        {QString(QChar(0xFEFF)) + lock + " Marked\nvell-locked:v1:x", "Marked"},
        {lock + QString::fromUtf8(" Caf\u00e9\u2003"), QString::fromUtf8("Caf\u00e9")},
    };
    for (const auto &[text, title] : cases)
        EXPECT_EQ(LockManager::lockedTitle(text), title) << text.toStdString();
}

TEST(LockManager, SealForm)
{
    const QByteArray key = testKey();
    auto sealed = LockManager::seal("", "", key);
    ASSERT_TRUE(sealed.ok()) << sealed.error().toStdString();
    EXPECT_TRUE(sealed->startsWith(lock + " \nvell-locked:v1:"));
    EXPECT_TRUE(sealed->endsWith('\n'));
    // The marker has 15 characters. Even an empty text has 28 bytes in its box, a 12-byte nonce
    // and a 16-byte tag, which make 40 characters of Base64.
    EXPECT_EQ(boxLine(*sealed).size(), 15 + 40);
    EXPECT_EQ(LockManager::lockedTitle(*sealed), "Locked Note");
    EXPECT_TRUE(LockManager::isLocked(*sealed));
    EXPECT_EQ(LockManager::open(*sealed, key).value(), "");

    auto titled = LockManager::seal("body", "two\nlines", key);
    ASSERT_TRUE(titled.ok());
    EXPECT_TRUE(titled->startsWith(lock + " two lines\n"));
    // Four bytes of text make 32 in the box; rounded up to 11 groups of three, that is 44
    // characters after the marker.
    EXPECT_EQ(boxLine(*titled).size(), 15 + 4 * ((28 + 4 + 2) / 3));

    auto again = LockManager::seal("body", "two\nlines", key);
    EXPECT_NE(boxLine(*titled), boxLine(*again)); // fresh nonce each time
    EXPECT_EQ(LockManager::open(*again, key).value(), "body");

    EXPECT_FALSE(LockManager::seal("x", "t", QByteArray(16, 'k')).ok());
}

TEST(LockManager, OpenFailuresAndTolerance)
{
    const QByteArray key = testKey();
    const QString plain = QString::fromUtf8("# Secret\n- [ ] caf\u00e9 \U0001F600\n");
    const QString sealed = LockManager::seal(plain, "Secret", key).value();

    EXPECT_EQ(LockManager::open(sealed + "\n\n  \n", key).value(), plain);
    // The title is not bound to the encrypted text, so renaming a locked note by hand doesn't stop
    // it from opening.
    EXPECT_EQ(LockManager::open(lock + " Renamed by hand\n" + boxLine(sealed), key).value(), plain);
    QString legacy = sealed;
    legacy.replace("vell-locked:v1:", "brask-locked:v1:");
    EXPECT_EQ(LockManager::open(legacy, key).value(), plain);

    EXPECT_FALSE(LockManager::open(sealed, testKey(2)).ok()); // wrong key
    // The added word is on a line of its own, yet it still counts as part of the box. Only white
    // space may follow the Base64.
    EXPECT_FALSE(LockManager::open(sealed + "more\n", key).ok()); // not Base64 any more
    EXPECT_TRUE(LockManager::isLocked(sealed + "more\n"));
    EXPECT_FALSE(LockManager::open(lock + " x\nno marker", key).ok());
    // 27 bytes are valid Base64 but one short of nonce and tag, so this must fail on length.
    EXPECT_FALSE(LockManager::open(lock + " x\nvell-locked:v1:" + QByteArray(27, 'a').toBase64(), key).ok());
    QString spaced = sealed;
    spaced.insert(sealed.indexOf("vell-locked:v1:") + 20, ' ');
    EXPECT_FALSE(LockManager::open(spaced, key).ok());
    QString altered = boxLine(sealed);
    // The swap gives another valid Base64 character, so decoding succeeds and only the
    // authentication tag can reveal the change.
    altered[20] = altered[20] == 'A' ? 'B' : 'A';
    EXPECT_FALSE(LockManager::open(lock + " x\n" + altered, key).ok());
}

TEST(LockManager, MarkerInTitleStillOpens)
{
    // A title that quotes the marker: the box is read from the box line, not from the title.
    const QByteArray key = testKey();
    for (const QString &title :
         {QString("About vell-locked:v1: format"), QString("brask-locked:v1: and vell-locked:v1:")}) {
        const QString sealed = LockManager::seal("inside", title, key).value();
        EXPECT_TRUE(LockManager::isLocked(sealed));
        EXPECT_EQ(LockManager::lockedTitle(sealed), title);
        auto opened = LockManager::open(sealed, key);
        ASSERT_TRUE(opened.ok()) << title.toStdString() << ": " << opened.error().toStdString();
        EXPECT_EQ(*opened, "inside");
    }
    // An earlier product's box line under a title quoting the current marker.
    QString legacy = LockManager::seal("old", "x", key).value();
    // The line break in the pattern limits the change to the box line.
    legacy.replace("\nvell-locked:v1:", "\nbrask-locked:v1:");
    legacy.replace(lock + " x", lock + " see vell-locked:v1:");
    EXPECT_EQ(LockManager::open(legacy, key).value(), "old");
    // Without any marker at a line start, the last one counts.
    const QString box = boxLine(LockManager::seal("flat", "t", key).value()).mid(15);
    // Taking the first marker would put "junk" and a second marker into the Base64, and opening
    // would fail.
    EXPECT_EQ(LockManager::open(lock + " vell-locked:v1:junk vell-locked:v1:" + box, key).value(), "flat");
}

TEST(LockManager, InteroperatesWithIndependentAesGcm)
{
    // Run first because a missing interpreter gives the same empty result as a refused key, and
    // the last check of this test would then pass for the wrong reason.
    ASSERT_TRUE(python("seal", testKey(), "00")) << "python3 with the cryptography package is needed";
    const QByteArray key = testKey(5);
    for (const QString &plain : {QString(), QString::fromUtf8("# Plan\n\u00e9 \U0001F512\n- [ ] x")}) {
        const QString sealed = LockManager::seal(plain, "T", key).value();
        const auto opened = python("open", key, boxLine(sealed).mid(15).toLatin1());
        ASSERT_TRUE(opened.has_value());
        EXPECT_EQ(QString::fromUtf8(QByteArray::fromHex(*opened)), plain);

        // Text travels as hex in both directions, so line breaks and characters beyond ASCII
        // survive the command line and the output.
        const auto box = python("seal", key, plain.toUtf8().toHex());
        ASSERT_TRUE(box.has_value());
        const QString theirs = lock + " T\nvell-locked:v1:" + QString::fromLatin1(*box) + "\n";
        EXPECT_EQ(LockManager::open(theirs, key).value(), plain);
        EXPECT_FALSE(LockManager::open(theirs, testKey(6)).ok());
    }
    EXPECT_FALSE(python("open", testKey(6), boxLine(LockManager::seal("x", "T", key).value()).mid(15).toLatin1()));
}
