#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "store/BuiltInLibrary.h"
#include "store/BuiltInRows.h"

namespace {

// Texts made of everything the format has to carry: escapes, control characters, quotes, every
// width of UTF-8, lone halves of surrogate pairs, separators JSON leaves alone.
QString randomText(QRandomGenerator &random)
{
    static const QList<QString> pieces = {"plain words ",
                                          "\n",
                                          "\r\n",
                                          "\t",
                                          "\"quoted\"",
                                          "\\",
                                          "/",
                                          QString(QChar(0)),
                                          QString(QChar(0x1F)),
                                          QString(QChar(0x7F)),
                                          "é",
                                          "€",
                                          QString::fromUtf8("😀"),
                                          QString(QChar(0xD800)),
                                          QString(QChar(0xDFFF)),
                                          QString(QChar(0x2028)),
                                          QString(QChar(0xFEFF)),
                                          "- [ ] a to-do @today\n",
                                          "# Heading\n",
                                          "\b\f"};
    QString text;
    const int count = int(random.bounded(30));
    for (int i = 0; i < count; ++i)
        text += pieces[random.bounded(int(pieces.size()))];
    return text;
}

QList<Note> randomNotes(QRandomGenerator &random, int count)
{
    QList<Note> notes;
    const QDateTime base(QDate(2025, 3, 1), QTime(9, 30), Qt::UTC);
    for (int i = 0; i < count; ++i) {
        Note note(QUuid::createUuid(), randomText(random), base.addSecs(random.bounded(100000)),
                  base.addSecs(random.bounded(100000)));
        note.setPinned(random.bounded(2));
        note.setArchived(random.bounded(2));
        note.setTrashed(random.bounded(2));
        notes.append(note);
    }
    return notes;
}

QByteArray written(const QList<Note> &notes)
{
    QByteArray out = BuiltInRows::start();
    for (qsizetype i = 0; i < notes.size(); ++i)
        out += BuiltInRows::beforeText(notes[i], i) + BuiltInRows::escaped(notes[i].text())
            + BuiltInRows::afterText(notes[i]);
    return out + BuiltInRows::end(notes.size());
}

// What the reader found agrees with the general parser's notes in everything the file holds.
void expectSame(QByteArrayView bytes, const QList<BuiltInRows::Row> &rows, const QList<Note> &parsed)
{
    ASSERT_EQ(rows.size(), parsed.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].id, parsed[i].id());
        EXPECT_EQ(rows[i].created, parsed[i].created());
        EXPECT_EQ(rows[i].modified, parsed[i].modified());
        EXPECT_EQ(rows[i].pinned, parsed[i].pinned());
        EXPECT_EQ(rows[i].archived, parsed[i].archived());
        EXPECT_EQ(rows[i].trashed, parsed[i].trashed());
        const std::optional<QString> text = BuiltInRows::textAt(bytes, rows[i].text);
        ASSERT_TRUE(text) << i;
        EXPECT_EQ(*text, parsed[i].text()) << i;
    }
}

// The rows when the reader takes the file and every text in it; none when any of it is the
// general parser's to read.
std::optional<QList<BuiltInRows::Row>> readWhole(QByteArrayView bytes)
{
    std::optional<QList<BuiltInRows::Row>> rows = BuiltInRows::read(bytes);
    if (!rows)
        return std::nullopt;
    for (const BuiltInRows::Row &row : *rows)
        if (!BuiltInRows::textAt(bytes, row.text))
            return std::nullopt;
    return rows;
}

} // namespace

TEST(BuiltInRows, WritesWhatTheGeneralWriterWritesAndReadsItBack)
{
    QRandomGenerator random(7);
    for (int round = 0; round < 40; ++round) {
        const QList<Note> notes = randomNotes(random, round % 5);
        const QByteArray bytes = written(notes);
        ASSERT_EQ(bytes, BuiltInLibrary::encode(notes).value()) << round;
        const std::optional<QList<BuiltInRows::Row>> rows = BuiltInRows::read(bytes);
        ASSERT_TRUE(rows) << round;
        expectSame(bytes, *rows, BuiltInLibrary::decode(bytes).value());
    }
}

// Whatever the reader takes from a file, the general parser takes the same way; what it doesn't
// take is left to the parser, which alone says whether the file is damaged.
TEST(BuiltInRows, AgreesWithTheGeneralParserOnDamagedAndUnusualFiles)
{
    const char *const given[] = {
        // taken as they are: other whitespace, other order, unknown members of every kind
        R"([{"text":"a\u00e9\/b","id":"0f6e8f1c-1b7a-4c55-9a0e-3f1c2b9d8e7a","created":"2025-03-01T09:30:00Z",)"
        R"("modified":"2025-03-01T09:30:00.250Z","pinned":null,"x":{"y":[true,false,null,"s",{}]},"z":[]}])",
        "  [ ]  ",
        // left to the parser: numbers, escapes in names, a member twice, raw control characters,
        // unknown escapes, text that isn't UTF-8
        R"([{"id":"0f6e8f1c-1b7a-4c55-9a0e-3f1c2b9d8e7a","text":"t","created":"2025-03-01T09:30:00Z","modified":"2025-03-01T09:30:00Z","n":1}])",
        R"([{"\u0069d":"0f6e8f1c-1b7a-4c55-9a0e-3f1c2b9d8e7a","text":"t","created":"2025-03-01T09:30:00Z","modified":"2025-03-01T09:30:00Z"}])",
        R"([{"id":"0f6e8f1c-1b7a-4c55-9a0e-3f1c2b9d8e7a","text":"a","text":"b","created":"2025-03-01T09:30:00Z","modified":"2025-03-01T09:30:00Z"}])",
        "[{\"id\":\"0f6e8f1c-1b7a-4c55-9a0e-3f1c2b9d8e7a\",\"text\":\"a\tb\",\"created\":\"2025-03-01T09:30:00Z\","
        "\"modified\":\"2025-03-01T09:30:00Z\"}]",
        R"([{"id":"0f6e8f1c-1b7a-4c55-9a0e-3f1c2b9d8e7a","text":"\x15","created":"2025-03-01T09:30:00Z","modified":"2025-03-01T09:30:00Z"}])",
        "[{\"id\":\"0f6e8f1c-1b7a-4c55-9a0e-3f1c2b9d8e7a\",\"text\":\"\xed\xa0\x80\",\"created\":\"2025-03-01T09:30:"
        "00Z\","
        "\"modified\":\"2025-03-01T09:30:00Z\"}]",
        // damaged
        "not json", R"({"id": 1})", R"([{"id": "x", "text": "t"}])",
        R"([{"id":"0f6e8f1c-1b7a-4c55-9a0e-3f1c2b9d8e7a","text":"t","created":"yesterday","modified":"2025-03-01T09:30:00Z"}])",
        R"([{"id":"0f6e8f1c-1b7a-4c55-9a0e-3f1c2b9d8e7a","text":"t","created":"2025-03-01T09:30:00Z","modified":"2025-03-01T09:30:00Z","pinned":"yes"}])",
        "[1,", "[{}] x"};
    int taken = 0;
    for (const char *text : given) {
        const QByteArray bytes(text);
        const Result<QList<Note>> parsed = BuiltInLibrary::decode(bytes);
        if (const std::optional<QList<BuiltInRows::Row>> rows = readWhole(bytes)) {
            ++taken;
            ASSERT_TRUE(parsed.ok()) << text;
            expectSame(bytes, *rows, parsed.value());
        }
    }
    EXPECT_EQ(taken, 2);

    // Random damage to a file as written: each byte changed, dropped or doubled in turn.
    QRandomGenerator random(11);
    const QByteArray bytes = written(randomNotes(random, 3));
    int mutated = 0, read = 0;
    for (qsizetype at = 0; at < bytes.size(); at += 3) {
        for (int kind = 0; kind < 3; ++kind) {
            QByteArray damaged = bytes;
            if (kind == 0)
                damaged[at] = char("\"\\{}[],: a0\x01\xc3"[random.bounded(14)]);
            else if (kind == 1)
                damaged.remove(at, 1);
            else
                damaged.insert(at, damaged[at]);
            ++mutated;
            const std::optional<QList<BuiltInRows::Row>> rows = readWhole(damaged);
            if (!rows)
                continue;
            const Result<QList<Note>> parsed = BuiltInLibrary::decode(damaged);
            ASSERT_TRUE(parsed.ok()) << damaged.toStdString();
            ++read;
            expectSame(damaged, *rows, parsed.value());
        }
    }
    EXPECT_GT(read, 0);
    EXPECT_LT(read, mutated);
}
