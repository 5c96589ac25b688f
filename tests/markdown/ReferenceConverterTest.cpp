// An independent check: on notes whose constructs both read alike (headings, emphasis, lists,
// to-do lists, code, quotes, tables, links, images), the HTML fragment is what the reference
// GitHub-flavoured converter, cmark-gfm, makes of them once whitespace and the spelling of the
// same attributes are set aside.
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "markdown/MarkdownHTML.h"

namespace {

QString normalized(QString html)
{
    // The same elements, spelt two ways.
    html.replace(QRegularExpression(" ?/>"), ">");
    html.replace(QRegularExpression("<input [^>]*checked[^>]*>"), "[x]");
    html.replace(QRegularExpression("<input [^>]*>"), "[ ]");
    html.replace(QRegularExpression(" class=\"task(s| done)?\""), "");
    html.replace(QRegularExpression(" style=\"text-align:(\\w+)\""), " align=\"\\1\"");
    // Whitespace: runs become one blank, and none stands beside a tag.
    html.replace(QRegularExpression("\\s+"), " ");
    html.replace(QRegularExpression(" ?(<[^>]+>) ?"), "\\1");
    return html.trimmed();
}

} // namespace

TEST(ReferenceConverter, RendersTheSharedConstructsAlike)
{
    const QString cmark = QStandardPaths::findExecutable("cmark-gfm");
    ASSERT_FALSE(cmark.isEmpty()) << "cmark-gfm is installed by scripts/install-deps";
    const QDir corpus(QString(VELL_TEST_DATA) + "/gfm");
    const QStringList notes = corpus.entryList({"*.md"}, QDir::Files, QDir::Name);
    ASSERT_GE(notes.size(), 5);
    for (const QString &name : notes) {
        SCOPED_TRACE(name.toStdString());
        const QString path = corpus.filePath(name);
        QProcess reference;
        reference.start(
            cmark, {"--hardbreaks", "-e", "table", "-e", "strikethrough", "-e", "autolink", "-e", "tasklist", path});
        ASSERT_TRUE(reference.waitForFinished(10000));
        const QString expected = normalized(QString::fromUtf8(reference.readAllStandardOutput()));
        const QString ours = normalized(MarkdownHTML::html(QString::fromUtf8(VellTest::readFile(path)), false));
        EXPECT_EQ(ours, expected);
    }
}
