/*
 * Checks the reader's HTML as plain strings: a page built from article parts, pictures inlined
 * into finished markup, the body tag and script of a look, and reading positions kept by id. The
 * tests share no fixture; pictures are written below the test's home folder and positions go into
 * a VolatileDefaults. PageServer is used just for its static png(), so no server process runs
 * here.
 */
#include <QDir>
#include <gtest/gtest.h>

#include "PageServer.h"
#include "TestSupport.h"
#include "platform/VolatileDefaults.h"
#include "reader/ReaderHTML.h"

TEST(ReaderHTML, PageEscapesTheHeaderAndRendersTheBody)
{
    // Two carriage returns in a row count as a paragraph break. The body's four words still give a
    // reading time of 1 minute, not 0.
    Article::Parts parts{"Fish & <Chips>", QString("Site"), {}, QString("By \"Ada\""), "Para one.\r\rPara two."};
    const QString page = ReaderHTML::page(parts, std::nullopt);
    EXPECT_TRUE(page.contains("<h1>Fish &amp; &lt;Chips&gt;</h1>"));
    EXPECT_TRUE(page.contains("<p class=\"meta\">By &quot;Ada&quot; \u00B7 1 min read</p>"));
    EXPECT_TRUE(page.contains("<span class=\"site\">Site</span>"));
    EXPECT_TRUE(page.contains("<p>Para one.</p>") && page.contains("<p>Para two.</p>")) << page.toStdString();
    EXPECT_TRUE(page.contains("<body><article>"));

    parts.url = QUrl("https://ex.com/a?b=1&c=2");
    parts.byline.reset();
    EXPECT_TRUE(ReaderHTML::page(parts, std::nullopt)
                    .contains("<a class=\"site\" href=\"https://ex.com/a?b=1&amp;c=2\">Site</a>"));
    EXPECT_TRUE(ReaderHTML::page(parts, std::nullopt).contains("<p class=\"meta\">1 min read</p>"));
    // The address is still set, yet without a site name neither the link nor the plain span is
    // written.
    parts.site.reset();
    EXPECT_FALSE(ReaderHTML::page(parts, std::nullopt).contains("class=\"site\""));
}

TEST(ReaderHTML, InlinesOnlyLocalPicturesBesideTheNote)
{
    const QString folder = VellTest::homeRoot() + "/lib";
    const QString note = folder + "/My Note.md";
    const QByteArray png = PageServer::png(4, 4);
    VellTest::writeFile(folder + "/assets/My Note/01.png", png);
    VellTest::writeFile(folder + "/assets/My Note/02.JPG", png);
    VellTest::writeFile(folder + "/assets/My Note/03.tiff", png);
    VellTest::writeFile(VellTest::homeRoot() + "/secret.png", png);
    // Both spellings of the folder, with %20 and with a plain space, must find the file, so the
    // address is percent-decoded before the lookup.
    const QString html = "<img src=\"assets/My%20Note/01.png\"><img src=\"assets/My%20Note/01.png\">"
                         "<img src=\"assets/My Note/02.JPG\"><img src=\"assets/My Note/03.tiff\">"
                         "<img src=\"https://ex.com/x.png\"><img src=\"data:image/png;base64,AA\">"
                         "<img src=\"../secret.png\"><img src=\"missing.png\">";
    const QString out = ReaderHTML::inlineImages(html, note);
    const QString b64 = QString::fromLatin1(png.toBase64());
    EXPECT_EQ(out.count("data:image/png;base64," + b64), 3) << "both copies of 01 and the TIFF typed png";
    // The bytes are PNG, but the type follows the file's ending whatever its letter case: .JPG
    // gives image/jpeg, while .tiff falls back to image/png.
    EXPECT_TRUE(out.contains("data:image/jpeg;base64," + b64));
    EXPECT_TRUE(out.contains("src=\"https://ex.com/x.png\""));
    EXPECT_TRUE(out.contains("src=\"data:image/png;base64,AA\""));
    EXPECT_TRUE(out.contains("src=\"../secret.png\"")) << "nothing outside the note's folder is read";
    EXPECT_TRUE(out.contains("src=\"missing.png\""));
    EXPECT_EQ(ReaderHTML::inlineImages(html, std::nullopt), html);
}

TEST(ReaderHTML, LooksAndSavedPositions)
{
    const ReaderHTML::Look look{"sepia", "sans", 20, ""};
    EXPECT_EQ(look.bodyTag(), "<body class=\"sepia sans\" style=\"--size:20.0px;\">");
    // The fraction r is taken before apply changes the layout and multiplied by the new room()
    // afterwards, which keeps the same relative place.
    EXPECT_EQ(look.applyScript(),
              "var r = scrollY / room(); apply('sepia', 'sans', 20.0, ''); scrollTo(0, r * room());");
    EXPECT_EQ(ReaderLooks::named("mint"), std::nullopt);
    EXPECT_EQ(ReaderLooks::title(ReaderTheme::sepia), "Sepia");
    EXPECT_TRUE(ReaderLooks::windowColors(ReaderTheme::night).dark);
    EXPECT_NEAR(ReaderLooks::windowColors(ReaderTheme::sepia).background.redF(), 0.969, 0.002);

    VolatileDefaults defaults;
    const QUuid a = QUuid::createUuid();
    EXPECT_EQ(ReaderPrefs::savedPosition(defaults, a), 0);
    ReaderPrefs::savePosition(defaults, 0.42, a);
    EXPECT_DOUBLE_EQ(ReaderPrefs::savedPosition(defaults, a), 0.42);
    ReaderPrefs::savePosition(defaults, 0.99, a);
    EXPECT_EQ(ReaderPrefs::savedPosition(defaults, a), 0) << "read to the end starts at the top again";
    // Replaces the whole stored object by one entry holding text: a position that isn't a number
    // reads as 0.
    defaults.setValue(ReaderPrefs::positions, QJsonObject{{a.toString(QUuid::WithoutBraces).toUpper(), "half"}});
    EXPECT_EQ(ReaderPrefs::savedPosition(defaults, a), 0);
    // With the entry above, 302 ids would be stored if there were no limit.
    for (int i = 0; i < 301; ++i)
        ReaderPrefs::savePosition(defaults, 0.5, QUuid::createUuid());
    EXPECT_EQ(defaults.object(ReaderPrefs::positions)->size(), 300);
}
