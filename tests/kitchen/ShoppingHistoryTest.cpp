/*
 * Checks the memory of bought items behind the shopping list's suggestions. Entries are kept under
 * a normalized key with the name as written, a count and a last date; purchases and lists feed
 * them, and suggestions() ranks them. The typing helpers split a half-written field so that a
 * suggestion can replace just the name. The last test covers the stored form and the limit on
 * entries. Dates are passed in relative to one fixed time, so no result depends on the clock.
 */
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "kitchen/ShoppingHistory.h"
#include "notes/Note.h"
#include "platform/Defaults.h"

namespace {

const QDateTime t0(QDate(2026, 3, 1), QTime(12, 0), QTimeZone::utc());

// `day` is counted from t0, so entries can be ordered by date without writing dates out.
ShoppingHistory::Entry entry(const char *name, int count, int day = 0)
{
    return {QString::fromUtf8(name), count, t0.addDays(day)};
}

Note list(const QString &text, const QDateTime &modified)
{
    return Note(QUuid::createUuid(), text, modified, modified);
}

} // namespace

TEST(ShoppingHistory, CountsPurchasesAndLearnsListsOnce)
{
    ShoppingHistory h;
    h.bought("Milk", t0);
    EXPECT_EQ(h.entries().value("milk"), entry("Milk", 1));
    h.bought("milk", t0.addDays(-1));
    EXPECT_EQ(h.entries().value("milk"), entry("milk", 2)); // the latest name, the later date
    // Seeing an item that is already known changes neither its count nor its date; only bought()
    // adds to them. An unknown one, like the bread below, starts with a count of 1 and without its
    // amount.
    h.saw("Milk", t0.addDays(5));
    EXPECT_EQ(h.entries().value("milk"), entry("milk", 2));
    h.saw("2 Bread", t0.addDays(5));
    EXPECT_EQ(h.entries().value("bread"), entry("Bread", 1, 5));
    h.bought("2 l", t0); // no name, no key
    EXPECT_EQ(h.entries().size(), 2);

    // The to-do "2 Tomatoes — Pasta al forno" is stored under the singular key "tomato", with the
    // amount and the source after the dash left out. The ticked tea counts too, and the blank
    // to-do adds nothing. With milk and bread that makes four entries.
    const QList<Note> notes{list("# List\n#shopping\n- [ ] 2 Tomatoes — Pasta al forno\n- [x] tea\n- [ ]   ", t0)};
    h.learn(notes);
    const ShoppingHistory learned = h;
    // Learning the same lists again must leave everything as it was, or counts would grow each
    // time a list is read.
    h.learn(notes);
    EXPECT_EQ(h, learned);
    EXPECT_EQ(h.entries().value("tomato"), entry("Tomatoes", 1));
    EXPECT_FALSE(h.entries().contains("pasta al forno"));
    EXPECT_TRUE(h.entries().contains("tea"));
    EXPECT_EQ(h.entries().size(), 4);
}

TEST(ShoppingHistory, SuggestsPrefixesThenWords)
{
    const ShoppingHistory h(QHash<QString, ShoppingHistory::Entry>{
        {"tomato", entry("Tomatoes", 3)},
        {"tofu", entry("Tofu", 1)},
        {"cherry tomato", entry("Cherry tomatoes", 5)},
        {"potato", entry("Potatoes", 9)},
        {"to", entry("Tö", 20)},
    });
    struct Row
    {
        const char *typed;
        QSet<QString> excluding;
        int limit;
        QStringList names;
    };
    // For "to", the names starting with it come first by count (3, then 1), and "Cherry tomatoes"
    // follows despite its 5, as only its second word matches. "Tö" is left out because its key is
    // exactly what was typed, and "Potatoes" because "to" is inside a word. Without typed text all
    // entries are ranked by count. `excluding` holds keys, not names.
    const Row rows[] = {
        {"to", {}, 5, {"Tomatoes", "Tofu", "Cherry tomatoes"}},
        {"TO ", {"tofu"}, 5, {"Tomatoes", "Cherry tomatoes"}},
        {"", {}, 2, {"Tö", "Potatoes"}},
        {"", {"to", "potato"}, 5, {"Cherry tomatoes", "Tomatoes", "Tofu"}},
        {"to", {}, 0, {}},
        {"cherry", {}, 5, {"Cherry tomatoes"}},
        {"xyz", {}, 5, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.typed);
        EXPECT_EQ(h.suggestions(QString::fromUtf8(row.typed), row.excluding, row.limit), row.names);
    }
    // At equal counts the later date wins, then the name.
    const ShoppingHistory ties(QHash<QString, ShoppingHistory::Entry>{
        {"b", entry("b", 1, 1)}, {"a", entry("a", 1, 1)}, {"c", entry("C", 1, 2)}});
    EXPECT_EQ(ties.suggestions("", {}, 5), (QStringList{"C", "a", "b"}));
}

TEST(ShoppingHistory, CompletesTheNameBeingTyped)
{
    // Head and name put together give the field back unchanged. An amount belongs to the head, so
    // a completion keeps it, and a blank after a word ends the name: "Milk " has nothing left to
    // complete.
    const std::tuple<const char *, const char *, const char *> rows[] = {
        {"Milk, Eggs, 2 Tom", "Milk, Eggs, 2 ", "Tom"},
        {"Milk, ", "Milk, ", ""},
        {"Milk ", "Milk ", ""},
        {"", "", ""},
        {"milk, 2 bre", "milk, 2 ", "bre"},
        {"3 kg", "3 kg", ""},
    };
    for (const auto &[field, head, name] : rows) {
        SCOPED_TRACE(field);
        const ShoppingHistory::Typing t = ShoppingHistory::typing(QString::fromUtf8(field));
        EXPECT_EQ(t.head, QString::fromUtf8(head));
        EXPECT_EQ(t.name, QString::fromUtf8(name));
    }
    EXPECT_EQ(ShoppingHistory::complete("Milk, Eggs, 2 Tom", "Tomatoes"), "Milk, Eggs, 2 Tomatoes");
}

TEST(ShoppingHistory, KeepsItsStoredFormAndTheNewestEntries)
{
    Defaults &defaults = Defaults::standard();
    ShoppingHistory h;
    h.bought("Milk", t0);
    h.save(defaults);
    EXPECT_EQ(ShoppingHistory::load(defaults), h);
    const QJsonObject stored = QJsonDocument::fromJson(*defaults.data(ShoppingHistory::settingKey)).object();
    // The date is stored as seconds since the start of 2001 in UTC, not since 1970, so reading it
    // as a Unix time would be off by 31 years.
    EXPECT_EQ(stored["entries"]["milk"]["last"].toDouble(),
              QDateTime(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc()).secsTo(t0));

    // An entry without its date, a count given as a string and an array at the top. Each loads as
    // an empty history, not as an error.
    for (const char *bad : {R"({"entries":{"milk":{"name":"Milk","count":1}}})",
                            R"({"entries":{"milk":{"name":"Milk","count":"1","last":0}}})", "[]"}) {
        SCOPED_TRACE(bad);
        defaults.setData(ShoppingHistory::settingKey, bad);
        EXPECT_TRUE(ShoppingHistory::load(defaults).entries().isEmpty());
    }

    ShoppingHistory big;
    // Each item is a second younger than the one before. Five too many are added, so items 0 to 4
    // drop out and item 5 is the oldest one kept.
    for (int i = 0; i < ShoppingHistory::entryLimit + 5; ++i)
        big.saw(QStringLiteral("item %1").arg(i), t0.addSecs(i));
    EXPECT_EQ(big.entries().size(), ShoppingHistory::entryLimit);
    EXPECT_FALSE(big.entries().contains("item 4"));
    EXPECT_TRUE(big.entries().contains("item 5"));
}
