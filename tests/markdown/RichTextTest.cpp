#include <QImage>
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "markdown/ImageCache.h"
#include "markdown/RichText.h"

#include <sys/stat.h>

// Printing reads the page as rich text: check boxes are glyphs, and the note's own pictures are
// there, scaled to the printed column.
TEST(RichText, NotesPrintWithTheirPictures)
{
    const QString folder = VellTest::homeRoot() + "/Printed";
    QImage wide(1000, 500, QImage::Format_RGB32);
    wide.fill(Qt::darkGreen);
    QDir().mkpath(folder + "/assets/Plan");
    ASSERT_TRUE(wide.save(folder + "/assets/Plan/wide one.png"));

    const auto document = richText("# Plan\n- [ ] call\n- [x] pay\n\n![w](assets/Plan/wide%20one.png)\n![gone](x.png)",
                                   "Plan", folder + "/Plan.md");
    ASSERT_TRUE(document);
    EXPECT_TRUE(document->toPlainText().contains(QString::fromUtf8("\u2610 call")));
    EXPECT_TRUE(document->toPlainText().contains(QString::fromUtf8("\u2611 pay")));
    const QImage printed
        = document->resource(QTextDocument::ImageResource, QUrl("assets/Plan/wide%20one.png")).value<QImage>();
    EXPECT_EQ(printed.size(), QSize(480, 240));
    EXPECT_EQ(document->metaInformation(QTextDocument::DocumentTitle), "Plan");
}

// A picture naming a pipe or a device prints without it: reading one would block or never end.
TEST(RichText, PicturesThatAreNotFilesAreLeftOut)
{
    const QString folder = VellTest::homeRoot() + "/Piped";
    QDir().mkpath(folder);
    const QString pipe = folder + "/pipe.png";
    QFile::remove(pipe);
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const auto document = richText("# Piped\n\n![p](pipe.png)\n![z](/dev/zero)", "Piped", folder + "/Piped.md");
    ASSERT_TRUE(document);
    EXPECT_TRUE(document->resource(QTextDocument::ImageResource, QUrl("pipe.png")).value<QImage>().isNull());
    EXPECT_FALSE(ImageCache::loadImage(QUrl::fromLocalFile(pipe)));
    EXPECT_FALSE(ImageCache::loadImage(QUrl::fromLocalFile("/dev/zero")));
}
