#include <QLocale>
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "notes/Article.h"
#include "reader/ArticleClipper.h"

TEST(ArticleParts, TakesOnlyTheHeaderPiecesItRecognises)
{
    struct Row
    {
        const char *name;
        QString text;
        Article::Parts parts;
    };
    const Row rows[] = {
        {"the clipper's form",
         "# Slow Bread\n\n[Field Notes](https://ex.com/a) \u00B7 Ada \u00B7 Mar 1, 2026  \nSaved Mar 2, 2026 "
         "#article\n\n---\n\nBody\n",
         {"Slow Bread", QString("Field Notes"), QUrl("https://ex.com/a"), QString("Ada \u00B7 Mar 1, 2026"), "Body\n"}},
        {"empty text", "", {"Fallback", {}, {}, {}, ""}},
        {"only the number sign", "# \nx", {"", {}, {}, {}, "x"}},
        {"indented heading stays in the body", "  # Not a title\nx", {"Fallback", {}, {}, {}, "  # Not a title\nx"}},
        {"link line with nothing behind",
         "[S](https://s.ex) \u00B7 \n\nBody",
         {"Fallback", QString("S"), QUrl("https://s.ex"), {}, "Body"}},
        {"a Saved line without the tag stops the scan",
         "# T\nSaved for later\n---\nB",
         {"T", {}, {}, {}, "Saved for later\n---\nB"}},
        {"seven blank lines", "# T\n\n\n\n\n\n\n\nBody", {"T", {}, {}, {}, "Body"}},
        {"a rule after six header lines stays", "# T\n\n\n\n\n\n\n---\nBody", {"T", {}, {}, {}, "---\nBody"}},
        {"carriage returns keep the rule", "# T\r\n---\r\nB", {"T\r", {}, {}, {}, "---\r\nB"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Article::parts(row.text, "Fallback"), row.parts);
    }
}

TEST(ArticleParts, ReadingTimeCountsWordsBetweenSpacesAndLineFeeds)
{
    const auto words = [](int n) {
        return QString("word ").repeated(n);
    };
    const std::pair<int, int> rows[] = {{0, 1}, {114, 1}, {115, 1}, {345, 2}, {460, 2}, {1150, 5}};
    for (const auto &[count, minutes] : rows) {
        SCOPED_TRACE(count);
        EXPECT_EQ(Article::minutes(words(count)), minutes);
    }
    EXPECT_EQ(Article::minutes(QString("a\r\nb ").repeated(345)), 2) << "a carriage return and line feed join words";
}

TEST(ArticleNote, WritesTheFormTheReaderTakesApart)
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    ArticleClipper::Article a;
    a.url = QUrl("https://www.example.com/posts/bread");
    a.title = "Slow\nBread";
    a.byline = "Ada Baker";
    a.siteName = "Field Notes";
    a.published = "2026-03-01T09:30:00Z";
    a.markdown = "\n## slow bread\nThe body.\n\n";
    const QDateTime saved(QDate(2026, 3, 2), QTime(12, 0));
    const QString text = ArticleClipper::noteText(a, saved);
    const QStringList lines = text.split('\n');
    EXPECT_EQ(lines[0], "# Slow Bread");
    EXPECT_TRUE(lines[2].startsWith("[Field Notes](https://www.example.com/posts/bread) \u00B7 Ada Baker \u00B7 "));
    EXPECT_TRUE(lines[2].endsWith("  "));
    EXPECT_TRUE(lines[3].startsWith("Saved ") && lines[3].endsWith(" #article"));
    EXPECT_TRUE(text.endsWith("---\n\nThe body.\n")) << "the heading repeating the title is dropped";

    const Article::Parts parts = Article::parts(text, "x");
    EXPECT_EQ(parts.title, "Slow Bread");
    EXPECT_EQ(parts.site, "Field Notes");
    EXPECT_EQ(parts.body, "The body.\n");

    // No site: the host; no host: "Source". A date-only value through the fallback; anything else adds nothing.
    a.siteName.reset();
    a.byline.reset();
    a.published = "2026-03-01";
    a.markdown = "Slow Bread: a primer\nMore.";
    const QString bare = ArticleClipper::noteText(a, saved);
    EXPECT_TRUE(bare.contains("[www.example.com](https://www.example.com/posts/bread) \u00B7 ")) << bare.toStdString();
    EXPECT_TRUE(bare.endsWith("---\n\nSlow Bread: a primer\nMore.\n"));
    a.published = "last Tuesday";
    a.url = QUrl("about:blank");
    EXPECT_TRUE(ArticleClipper::noteText(a, saved).contains("\n[Source](about:blank)  \nSaved "));
}

TEST(ArticleClipper, ReadsTheExtractionResult)
{
    const QString body = QString("x").repeated(81);
    const QUrl asked("https://example.com/a"), landed("https://example.com/b");
    const auto article = [&](const QVariant &result, const QUrl &from = QUrl("https://example.com/a")) {
        return ArticleClipper::readResult(result, from, landed);
    };
    const auto failure = [](const ArticleClipper::Outcome &o) {
        return std::holds_alternative<ArticleClipper::Failure>(o) ? std::get<ArticleClipper::Failure>(o).kind
                                                                  : ArticleClipper::Failure::Kind::extractionFailed;
    };
    using Kind = ArticleClipper::Failure::Kind;
    EXPECT_EQ(failure(article(QVariant())), Kind::nothingFound);
    EXPECT_EQ(failure(article("[1]")), Kind::nothingFound);
    EXPECT_EQ(failure(article(QString("{\"markdown\":\"  %1  \"}").arg(QString("x").repeated(80)))),
              Kind::nothingFound);
    EXPECT_EQ(failure(article("{broken")), Kind::extractionFailed);

    const auto ok
        = article(QString("{\"markdown\":\"%1\",\"title\":\"   \",\"byline\":null,\"siteName\":\" S \"}").arg(body));
    ASSERT_TRUE(std::holds_alternative<ArticleClipper::Article>(ok));
    const auto &a = std::get<ArticleClipper::Article>(ok);
    EXPECT_EQ(a.title, "example.com");
    EXPECT_EQ(a.url, landed);
    EXPECT_FALSE(a.byline);
    EXPECT_EQ(a.siteName, "S");
    const auto noHost = article(QString("{\"markdown\":\"%1\"}").arg(body), QUrl("https:"));
    EXPECT_EQ(std::get<ArticleClipper::Article>(noHost).title, "Article");

    EXPECT_EQ((ArticleClipper::Failure{Kind::loadFailed, "Host not found"}.description()),
              "The page couldn\u2019t be loaded: Host not found");
    EXPECT_EQ((ArticleClipper::Failure{Kind::timedOut, {}}.description()), "The page took too long to load.");
    EXPECT_EQ((ArticleClipper::Failure{Kind::notAWebPage, {}}.description()), "That isn\u2019t a web address.");
    EXPECT_EQ((ArticleClipper::Failure{Kind::nothingFound, {}}.description()),
              "Couldn\u2019t find an article on that page.");
}

TEST(ArticleClipper, LibrariesAndScriptAreBundled)
{
    EXPECT_TRUE(ArticleClipper::libraries().contains("function Readability"));
    EXPECT_TRUE(ArticleClipper::libraries().contains("TurndownService"));
    EXPECT_TRUE(ArticleClipper::libraries().contains("var turndownPluginGfm"));
    EXPECT_TRUE(ArticleClipper::extractionScript().contains("cleanImage"));
}
