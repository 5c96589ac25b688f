/*
 * Checks the table that ties a note's key to its row number, stamp and token count, first on
 * tables filled by hand and then through an index file. Rows go in by insert; currentRow gives the
 * row number while the stamp asked for equals the stored one, and -1 otherwise. Rows can be
 * reached from the key and from the row number, and the tests check that both ways agree after
 * removals, new rows and repeated keys. The last test writes documents with SearchIndex, opens the
 * same path again and asks the rows read back.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "search/IndexRows.h"
#include "search/SearchIndex.h"

namespace {

// Stamps carry the note's file name: any text, compared exactly.
const QStringList kStamps{
    QStringLiteral("788222032.5|120|Plain|false"),
    QStringLiteral("788222032.5|120|Café crème|false"),
    QStringLiteral("788222032.5|120|日本語のノート|true"),
    QStringLiteral("788222032.5|120|Emoji 🦊 fox|false"),
    QStringLiteral("1.0|0||false"),
    QString(),
};

} // namespace

TEST(IndexRows, StampsCompareExactlyWhateverTheirCharacters)
{
    IndexRows rows;
    // Rows start at 100 so that a loop index returned by mistake can't pass for a row number:
    // stamp 2 sits in row 102.
    for (qsizetype i = 0; i < kStamps.size(); ++i)
        rows.insert(QStringLiteral("key %1 ü").arg(i), kStamps[i], 100 + i, int(i));
    for (qsizetype i = 0; i < kStamps.size(); ++i) {
        const QString key = QStringLiteral("key %1 ü").arg(i);
        SCOPED_TRACE(kStamps[i].toStdString());
        EXPECT_EQ(rows.currentRow(key, kStamps[i]), 100 + i);
        EXPECT_EQ(rows.stampOf(key), kStamps[i]);
        // One character more, less or different is another stamp.
        EXPECT_EQ(rows.currentRow(key, kStamps[i] + u'x'), -1);
        // The last stamp is a null QString. It has no character to drop or swap, so just the
        // longer stamp is tried on it.
        if (!kStamps[i].isEmpty()) {
            EXPECT_EQ(rows.currentRow(key, kStamps[i].chopped(1)), -1);
            QString other = kStamps[i];
            other[other.size() - 1] = QChar(u'é');
            EXPECT_EQ(rows.currentRow(key, other), -1);
        }
        // A character beyond ASCII where the stamp has a plain one, and the other way round.
        for (qsizetype at = 0; at < kStamps[i].size(); ++at) {
            // The swap goes by UTF-16 units, so the fox emoji is tried at both halves of its
            // surrogate pair, each replaced by a plain u.
            QString other = kStamps[i];
            other[at] = other[at].unicode() < 0x80 ? QChar(u'ü') : QChar(u'u');
            ASSERT_EQ(rows.currentRow(key, other), -1) << at;
        }
    }
    EXPECT_EQ(rows.currentRow(QStringLiteral("missing"), kStamps[0]), -1);
}

TEST(IndexRows, ManyRowsRemovedAndAddedAgainKeepEveryAnswer)
{
    IndexRows rows;
    constexpr int count = 5000;
    for (int i = 0; i < count; ++i)
        rows.insert(QString::number(i), QStringLiteral("s%1").arg(i), i, i % 7);
    const IndexRows before = rows;
    // Every other key leaves, then comes back in a new row with a new stamp.
    for (int i = 0; i < count; i += 2)
        rows.remove(QString::number(i));
    EXPECT_EQ(rows.rowCount(), count / 2);
    // The new rows start at 5000, clear of the old numbers: key 4 moves from row 4 to row 5004.
    // The token count -1 can't be mistaken for one of the first round, which run from 0 to 6.
    for (int i = 0; i < count; i += 2)
        rows.insert(QString::number(i), QStringLiteral("t%1").arg(i), count + i, -1);
    EXPECT_TRUE(rows.keysUnique());
    for (int i = 0; i < count; ++i) {
        const QString key = QString::number(i);
        const bool readded = i % 2 == 0;
        const qint64 rowid = readded ? count + i : i;
        ASSERT_EQ(rows.rowOf(key), rowid);
        ASSERT_EQ(rows.keyOf(rowid), key);
        ASSERT_EQ(rows.row(rowid)->tokens, readded ? -1 : i % 7);
        ASSERT_EQ(rows.stampOf(key), (readded ? QStringLiteral("t%1") : QStringLiteral("s%1")).arg(i));
        // The old number has to be empty too: once key 4 lives in row 5004, row 4 must give no row
        // at all.
        if (readded) {
            ASSERT_EQ(rows.row(i), nullptr);
        }
    }
    // A copy taken before is a state of its own.
    EXPECT_FALSE(before.isSharedWith(rows));
    EXPECT_EQ(before.rowOf(QStringLiteral("0")), 0);
    EXPECT_EQ(before.stampOf(QStringLiteral("0")), QStringLiteral("s0"));
    EXPECT_EQ(rows.stamps().size(), count);
}

TEST(IndexRows, ARepeatedKeyKeepsItsNewestRowAndTheOlderStaysReachable)
{
    IndexRows rows;
    rows.insert(QStringLiteral("k"), QStringLiteral("1"), 1, 3);
    rows.insert(QStringLiteral("k"), QStringLiteral("2"), 2, 4);
    EXPECT_FALSE(rows.keysUnique());
    EXPECT_EQ(rows.rowOf(QStringLiteral("k")), 2);
    EXPECT_EQ(rows.currentRow(QStringLiteral("k"), QStringLiteral("1")), -1);
    EXPECT_EQ(rows.keyOf(1), QStringLiteral("k"));
    EXPECT_EQ(rows.row(1)->tokens, 3);
    // Removal by key drops the newest row, 2. The key then finds nothing instead of falling back
    // to row 1, which can still be reached by its number.
    rows.remove(QStringLiteral("k"));
    EXPECT_EQ(rows.rowOf(QStringLiteral("k")), -1);
    EXPECT_EQ(rows.keyOf(1), QStringLiteral("k"));
    EXPECT_EQ(rows.row(2), nullptr);
}

TEST(IndexRows, StampsReadBackFromTheFileMatchTheNotesThatWroteThem)
{
    const QString path = VellTest::homeRoot() + "/rows/SearchIndex.sqlite";
    QList<SearchIndex::Doc> docs;
    for (qsizetype i = 0; i < kStamps.size(); ++i)
        docs << SearchIndex::Doc{QStringLiteral("/notes/ß %1.md").arg(i), kStamps[i], QStringLiteral("n"),
                                 QStringLiteral("text")};
    {
        // This handle goes at the end of the block, so the stamps compared below come from a
        // second opening of the file.
        auto index = SearchIndex::open(path);
        ASSERT_TRUE(index.ok()) << index.error().toStdString();
        ASSERT_EQ(index.value()->update("L", docs).value(), docs.size());
    }
    auto index = SearchIndex::open(path);
    ASSERT_TRUE(index.ok());
    const SearchIndex::Indexed indexed = index.value()->indexed("L");
    // The null stamp is among these and must count as current too after its trip through the file.
    for (const SearchIndex::Doc &d : docs)
        EXPECT_GE(indexed.currentRow(d.key, d.stamp), 0) << d.stamp.toStdString();
    // Nothing changed: nothing is written again.
    EXPECT_EQ(index.value()->update("L", docs).value(), 0);
}
