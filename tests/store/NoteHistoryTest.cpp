/*
 * Checks a note history made of a back list, a current note and a forward list. Visits fill the
 * back list, goBack and goForward shift notes between the lists, and the caller's predicate
 * decides which ids they may land on.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "store/NoteHistory.h"

TEST(NoteHistory, VisitBackForwardAndLimits)
{
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid(), c = QUuid::createUuid();
    NoteHistory h;
    for (const QUuid &id : {a, b, c, b})
        h.visit(id);
    EXPECT_EQ(h.back, (QList<QUuid>{a, b, c}));
    EXPECT_EQ(h.current, b);
    EXPECT_TRUE(h.forward.isEmpty());
    // Visiting the current note again, or no note, adds nothing to back.
    h.visit(b);
    h.visit(std::nullopt);
    EXPECT_EQ(h.back.size(), 3);

    auto all = [](const QUuid &) {
        return true;
    };
    EXPECT_EQ(h.goBack(all), c);
    EXPECT_EQ(h.forward, QList<QUuid>{b});
    EXPECT_EQ(h.goForward(all), b);
    // b is current and also deeper in back: it is stepped over, as is a deleted c.
    auto notC = [&](const QUuid &id) {
        return id != c;
    };
    EXPECT_EQ(h.goBack(notC), a);
    EXPECT_TRUE(h.back.isEmpty());

    NoteHistory gone;
    gone.visit(a);
    gone.visit(b);
    gone.visit(c);
    EXPECT_EQ(gone.goBack([](const QUuid &) { return false; }), std::nullopt);
    EXPECT_TRUE(gone.back.isEmpty());
    EXPECT_EQ(gone.current, c);

    NoteHistory many;
    QList<QUuid> ids;
    for (int i = 0; i < 150; ++i) {
        ids << QUuid::createUuid();
        many.visit(ids.last());
    }
    EXPECT_EQ(many.back.size(), 100);
    // 150 visits put 149 ids behind the current one; dropping the oldest 49, ids[0] to ids[48],
    // leaves 100.
    EXPECT_EQ(many.back.first(), ids[49]);
    EXPECT_EQ(many.back.last(), ids[148]);
}
