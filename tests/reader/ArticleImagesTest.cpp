#include <gtest/gtest.h>

#include "TestSupport.h"
#include "reader/ArticleImages.h"

TEST(ArticleImages, KnowsPicturesByTheirBytes)
{
    const auto bytes = [](std::initializer_list<int> head, const QByteArray &rest = {}) {
        QByteArray b;
        for (int c : head)
            b.append(char(c));
        return b + rest;
    };
    const std::pair<QByteArray, std::optional<QString>> rows[] = {
        {bytes({0x89, 'P', 'N', 'G'}), "png"},
        {bytes({0xFF, 0xD8, 0xFF, 0xE0}), "jpg"},
        {"GIF89a", "gif"},
        {QByteArray("RIFF\0\0\0\0WEBPVP8 ", 16), "webp"},
        {QByteArray("\0\0\0\x1c"
                    "ftypavif",
                    12),
         "avif"},
        {QByteArray("\0\0\0\x1c"
                    "ftypheic",
                    12),
         "heic"},
        {"<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\"/>", "svg"},
        {"<html><body>no</body></html>", std::nullopt},
        {QByteArray("GI\x01"), std::nullopt},
    };
    for (const auto &[data, extension] : rows) {
        SCOPED_TRACE(data.left(12).toHex().toStdString());
        EXPECT_EQ(ArticleImages::imageExtension(data), extension);
    }
}

TEST(ArticleImages, FindsWebPictureLinksAndRewritesThemFromTheEnd)
{
    const QString text = "![a](https://x.ex/1.png) ![b](HTTPS://x.ex/2.png) ![c](assets/3.png)\n"
                         "![d](http://x.ex/1.png \"title\") ![e]\n(https://x.ex/4.png) ![f](https://x.ex/1.png)";
    const auto found = ArticleImages::find(text);
    ASSERT_EQ(found.size(), 2);
    EXPECT_EQ(found[0].url, QUrl("https://x.ex/1.png"));
    EXPECT_EQ(text.mid(found[1].range.location, found[1].range.length), "https://x.ex/1.png");
    const QString out
        = ArticleImages::rewrite(text, found, {{QUrl("https://x.ex/1.png"), "01.png"}}, "assets/My%20Note/");
    EXPECT_EQ(out.count("(assets/My%20Note/01.png)"), 2);
    EXPECT_TRUE(out.contains("HTTPS://x.ex/2.png"));
}

TEST(ArticleImages, StoresOnlyPicturesUnderOurOwnNames)
{
    const QString folder = ArticleImages::folderFor(VellTest::homeRoot() + "/lib/Reading/My (Note).md");
    EXPECT_EQ(folder, VellTest::homeRoot() + "/lib/Reading/assets/My (Note)");
    EXPECT_EQ(ArticleImages::store(QByteArray("GIF89a-----"), 0, folder), "01.gif");
    EXPECT_EQ(ArticleImages::store(QByteArray("GIF89a-----"), 11, folder), "12.gif");
    EXPECT_FALSE(ArticleImages::store("<html>", 1, folder));
    EXPECT_FALSE(ArticleImages::store(QByteArray("GIF89a") + QByteArray(ArticleImages::maxImageBytes, 'x'), 2, folder));
    EXPECT_EQ(VellTest::readFile(folder + "/01.gif"), "GIF89a-----");
}
