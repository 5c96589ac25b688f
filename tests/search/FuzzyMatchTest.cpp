#include <gtest/gtest.h>

#include "TestSupport.h"
#include "search/FuzzyMatch.h"

using Tier = FuzzyMatch::Tier;

namespace {

// `n` units of "a" ending in "xy".
QString edge(qsizetype n)
{
    return QString(n - 2, u'a') + QStringLiteral("xy");
}

} // namespace

TEST(FuzzyMatch, TierTable)
{
    struct Case
    {
        QString query;
        QString candidate;
        std::optional<Tier> tier;
    };
    const Case cases[] = {
        {"re", "Recipes", Tier::prefix},
        {"re", "Grocery reorder", Tier::wordStart},
        {"re", "Bored", Tier::substring},
        {"rv", "Roadmap revision", std::nullopt}, // first r taken, span 11 > 6
        {"bt", "bxxxxxxt", std::nullopt}, // span 8 > 6
        {"bt", "bxxxt", Tier::subsequence}, // span 5
        {"ab cd", "abxcd", Tier::subsequence}, // blank skipped
        {"", "anything", Tier::prefix},
        {"cafe", QString::fromUtf8("Café Menu"), Tier::prefix},
        {"plan", "trip-plan", Tier::wordStart},
        {"an", "banana an", Tier::wordStart}, // a later occurrence starts a word
        {"ana", "banana", Tier::substring}, // overlapping occurrences
        {"PLAN", "PLAN", std::nullopt}, // the query is taken as given; only the candidate folds
        {"zz", "abc", std::nullopt},
        {QString::fromUtf8("e\u0301"), QString::fromUtf8("\u00e9"), std::nullopt}, // folded candidate loses the accent
        {QString::fromUtf8("日本"), QString::fromUtf8("東京 日本語"), Tier::wordStart},
        {QString::fromUtf8("😀b"), QString::fromUtf8("a😀b"), Tier::substring},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FuzzyMatch::tier(c.query, c.candidate), c.tier)
            << c.query.toStdString() << " in " << c.candidate.toStdString();
}

TEST(FuzzyMatch, FoldAndStrongMatch)
{
    EXPECT_EQ(FuzzyMatch::fold(QString::fromUtf8("Café ＣＡＦＥ Ärger")), QString::fromUtf8("cafe cafe arger"));
    EXPECT_EQ(FuzzyMatch::trimmed(" \tplan\n "), "plan\n");
    EXPECT_TRUE(FuzzyMatch::isStrongMatch("  Plan ", "my plan"));
    EXPECT_FALSE(FuzzyMatch::isStrongMatch("pn", "plan"));
    EXPECT_FALSE(FuzzyMatch::isStrongMatch("zz", "plan"));
}

// Full case folding: one letter may fold to several ("ß" → "ss", "ﬁ" → "fi"), final sigma to sigma.
TEST(FuzzyMatch, FoldsCaseFully)
{
    struct Row
    {
        const char *text;
        const char *folded;
    } rows[] = {
        {"Stra\u00dfe", "strasse"},
        {"STRA\u1e9eE", "strasse"},
        {"\ufb01le", "file"},
        {"\u039f\u0394\u039f\u03a3", "\u03bf\u03b4\u03bf\u03c3"},
        {"\u03bf\u03b4\u03bf\u03c2", "\u03bf\u03b4\u03bf\u03c3"},
    };
    for (const Row &row : rows)
        EXPECT_EQ(FuzzyMatch::fold(QString::fromUtf8(row.text)), QString::fromUtf8(row.folded)) << row.text;
    EXPECT_TRUE(FuzzyMatch::isStrongMatch("strasse", QString::fromUtf8("Die Stra\u00dfe")));
    EXPECT_TRUE(FuzzyMatch::isStrongMatch(QString::fromUtf8("stra\u00dfe"), "STRASSE"));
}

TEST(FuzzyMatch, GenericRankOrdersByTierThenInput)
{
    const QStringList items{"Bored", "Grocery reorder", "Recipes", "Other", "re", "r-e"};
    const std::function<QString(const QString &)> same = [](const QString &s) {
        return s;
    };
    EXPECT_EQ(FuzzyMatch::rank(items, same, " RE ", 10),
              (QStringList{"Recipes", "re", "Grocery reorder", "Bored", "r-e"}));
    EXPECT_EQ(FuzzyMatch::rank(items, same, "re", 2), (QStringList{"Recipes", "re"}));
    EXPECT_EQ(FuzzyMatch::rank(items, same, "", 3), (QStringList{"Bored", "Grocery reorder", "Recipes"}));
    EXPECT_TRUE(FuzzyMatch::rank(items, same, "re", 0).isEmpty());
    // Width and accents fold on both sides.
    EXPECT_EQ(FuzzyMatch::rank(QStringList{"cafe"}, same, QString::fromUtf8("ｃａｆé"), 5), QStringList{"cafe"});
}

// The names kept folded take their own path; it must give what the general one gives, also where
// the first letter repeats many times or an occurrence ends the text.
TEST(FuzzyMatch, PreparedNamesMatchAsTheGeneralPath)
{
    const QString repeated = QString(300, u'm') + QStringLiteral("meeting");
    const struct
    {
        QString query;
        QString candidate;
    } cases[] = {
        {"meeting", "Note 12 plan meeting garden"},
        {"meeting", repeated},
        {"meetinh", repeated},
        {"mg", repeated},
        {"ng", "meeting"},
        {"g", "meeting"},
        {"meeting", "meetin"},
        {"mtg", "Meeting"},
        {"mtg", "m-e-e-t-i-n-g"},
        {"mt g", "m t  g"},
        {"aaab", "aaaaaaab"},
        {"ab", "aaaaaaaaaa"},
        {"x", ""},
        {"axy", edge(47)},
        {"axy", edge(49)},
        {"xa", edge(49)},
        {"a x y", QString(40, u'b') + QStringLiteral("a-x-y")},
        {"a x y", QString(60, u'b') + QStringLiteral("a-x-y")},
    };
    for (const auto &c : cases) {
        const QString folded = FuzzyMatch::fold(c.candidate);
        EXPECT_EQ(FuzzyMatch::tierPrepared(c.query, true, folded, true), FuzzyMatch::tier(c.query, c.candidate))
            << c.query.toStdString() << " in " << c.candidate.toStdString();
    }
}

TEST(FuzzyMatch, FindUnitsAgreesWithTheLibrarySearch)
{
    const QString repeated = QString(200, u'a') + QStringLiteral("ab");
    const struct
    {
        QString text;
        QString word;
        qsizetype from;
    } cases[] = {
        {repeated, "ab", 0},
        {repeated, "ab", 200},
        {repeated, "ab", 201},
        {repeated, "aab", 150},
        {"meeting", "ting", 0},
        {"meeting", "meetings", 0},
        {"meeting", "g", 6},
        {"meeting", "g", 7},
        {"meeting", "e", 3},
        {"", "a", 0},
        {"ab", "ab", 1},
        // Around the length where a name stops being read unit by unit and goes to the library.
        {edge(47), "xy", 0},
        {edge(48), "xy", 0},
        {edge(49), "xy", 0},
        {edge(49), "xy", 1},
        {edge(49), "xy", 2},
        {edge(60), "xy", 11},
        {edge(60), "xy", 12},
        {edge(60), "xy", 59},
        {edge(60), "y", 60},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FuzzyMatch::findUnits(c.text, c.word, c.from), QStringView(c.text).indexOf(c.word, c.from))
            << c.word.toStdString() << " from " << c.from;
}
