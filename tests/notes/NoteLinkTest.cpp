/*
 * Checks that a title survives being made into a note URL and read back, and that other values
 * give no title.
 */
#include <QUrl>
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "notes/NoteLink.h"

TEST(NoteLink, UrlAndTitleRoundTrip)
{
    const auto url = NoteLink::url("Trip plan");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->toString(QUrl::FullyEncoded), "vell-note:Trip%20plan");
    EXPECT_EQ(NoteLink::title(QVariant(*url)), "Trip plan");
    EXPECT_EQ(NoteLink::title(QVariant(QString("vell-note:Trip%20plan"))), "Trip plan");
    // A broken percent escape is refused, not passed on as literal text.
    EXPECT_EQ(NoteLink::title(QVariant(QString("vell-note:Trip%2plan"))), std::nullopt);
    EXPECT_EQ(NoteLink::title(QVariant(QString("vell-note:Trip%ZZ"))), std::nullopt);
    EXPECT_EQ(NoteLink::title(QVariant(QString("https://x"))), std::nullopt);
    EXPECT_EQ(NoteLink::title(QVariant(42)), std::nullopt);

    // Characters with a meaning in URLs must come back as part of the title.
    for (const QString &title : {QString::fromUtf8("Café: 50% (draft) / v2?"), QString::fromUtf8("日本 😀")}) {
        const auto u = NoteLink::url(title);
        ASSERT_TRUE(u) << title.toStdString();
        EXPECT_EQ(NoteLink::title(QVariant(*u)), title);
    }
    EXPECT_EQ(NoteLink::key("  trip PLAN \t"), "trip plan");
}
