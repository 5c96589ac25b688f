#include "markdown/MarkdownDocument.h"

#include "TestSupport.h"

#include <QRandomGenerator>
#include <QTextBlock>
#include <QTextCursor>
#include <gtest/gtest.h>

namespace {

const QString sample = QStringLiteral(
    "# Trip plan\n\nSome **bold** and _it_ text with `code` and [[Packing]] #travel\n"
    "- [ ] Book hotel @today @due(2025-01-02)\n- [x] Passport\n  - nested item\n1. first\n> quoted\n\n"
    "| Day | Place |\n|---|:---:|\n| Mon | `Rome` |\n| Tue | **Pisa** |\n\n```\ncode # not heading\n```\n"
    "![map](https://example.org/map.png)\n---\nend https://example.org ==marked==\n");

TextRange paragraphAt(const QString &text, qsizetype position)
{
    qsizetype a = qMin(position, text.size()), b = a;
    while (a > 0 && text[a - 1] != '\n')
        --a;
    while (b < text.size() && text[b] != '\n')
        ++b;
    return {a, qMin<qsizetype>(b + 1, text.size()) - a};
}

// Every character's format and every paragraph's format, as the document carries them.
struct Snapshot
{
    QList<QTextCharFormat> characters;
    QList<QTextBlockFormat> paragraphs;
    QList<QTextCharFormat> separators;

    explicit Snapshot(QTextDocument &doc)
    {
        for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
            QList<QTextCharFormat> chars(b.length() - 1);
            for (const auto &r : b.textFormats())
                for (int i = r.start; i < r.start + r.length; ++i)
                    chars[i] = r.format;
            characters += chars;
            paragraphs.append(b.blockFormat());
            if (b.next().isValid())
                separators.append(b.charFormat());
        }
    }
};

EditorStyle testStyle()
{
    return EditorStyle{Theme::paper(), EditorFont::avenir, 16, 1.4, 720, true, true};
}

QSizeF fixedImage(const QUrl &)
{
    return {800, 400};
}

} // namespace

TEST(MarkdownDocument, LoadStylesTheDocument)
{
    QTextDocument doc;
    MarkdownHighlighter h(testStyle());
    MarkdownDocument md(&doc, &h);
    md.load(sample);
    EXPECT_FALSE(doc.isUndoRedoEnabled());
    EXPECT_EQ(md.text(), sample);
    const QTextBlock heading = doc.begin();
    EXPECT_DOUBLE_EQ(heading.blockFormat().topMargin(), h.style.size * 0.9);
    QTextCursor c(&doc);
    c.setPosition(1);
    EXPECT_LT(c.charFormat().fontPointSize(), 1); // "#" hidden
    c.setPosition(4);
    EXPECT_GE(c.charFormat().fontWeight(), QFont::Bold);
    EXPECT_EQ(md.decorations(), h.highlight(*new StyledText(sample), {Ranges::notFound, 0}));
    EXPECT_TRUE(h.tables().first().rendered);
}

TEST(MarkdownDocument, RandomEditsEqualAFreshRestyle)
{
    QTextDocument doc;
    MarkdownHighlighter h(testStyle());
    h.imageSize = fixedImage;
    MarkdownDocument md(&doc, &h);
    md.load(sample);

    const QStringList pieces = {"\n",
                                "# ",
                                "- [ ] ",
                                "|",
                                "**",
                                "`",
                                "```\n",
                                "[[",
                                "]]",
                                "#tag ",
                                "x",
                                " ",
                                "| a | b |\n|---|---|\n",
                                "> ",
                                "@today",
                                "![i](https://e.org/i.png)\n",
                                "\n\n"};
    QRandomGenerator rng(20240611);
    for (int step = 1; step <= 300; ++step) {
        QTextCursor cursor(&doc);
        const int length = doc.characterCount() - 1;
        const int at = rng.bounded(length + 1);
        cursor.setPosition(at);
        if (rng.bounded(3) == 0 && length > 0) {
            cursor.setPosition(qMin(length, at + 1 + rng.bounded(6)), QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
        } else {
            cursor.insertText(pieces[rng.bounded(pieces.size())]);
        }
        const QString text = doc.toPlainText();
        ASSERT_EQ(md.text(), text) << "step " << step;
        const TextRange active
            = rng.bounded(4) == 0 ? TextRange{Ranges::notFound, 0} : paragraphAt(text, cursor.position());
        md.restyle(active);
        if (step % 25 != 0)
            continue;

        QTextDocument fresh;
        MarkdownHighlighter h2(testStyle());
        h2.imageSize = fixedImage;
        MarkdownDocument md2(&fresh, &h2);
        md2.load(text, active);
        const Snapshot a(doc), b(fresh);
        ASSERT_EQ(a.characters.size(), b.characters.size());
        for (qsizetype i = 0; i < a.characters.size(); ++i)
            ASSERT_TRUE(a.characters[i] == b.characters[i]) << "step " << step << " character " << i;
        ASSERT_EQ(a.paragraphs.size(), b.paragraphs.size());
        for (qsizetype i = 0; i < a.paragraphs.size(); ++i)
            ASSERT_TRUE(a.paragraphs[i] == b.paragraphs[i]) << "step " << step << " paragraph " << i;
        for (qsizetype i = 0; i < a.separators.size(); ++i)
            ASSERT_TRUE(a.separators[i] == b.separators[i]) << "step " << step << " separator " << i;
        EXPECT_EQ(md.decorations(), md2.decorations());
        EXPECT_EQ(h.images(), h2.images());
        EXPECT_EQ(h.tables().size(), h2.tables().size());
    }
}

TEST(MarkdownDocument, RestyleWritesOnlyWhatChanged)
{
    QTextDocument doc;
    MarkdownHighlighter h(testStyle());
    MarkdownDocument md(&doc, &h);
    md.load(sample);
    md.restyle({Ranges::notFound, 0});
    EXPECT_EQ(md.lastWrites().runs, 0);
    EXPECT_EQ(md.lastWrites().paragraphs, 0);

    QTextCursor cursor(&doc);
    cursor.setPosition(sample.indexOf("Some"));
    cursor.insertText("x");
    md.restyle({Ranges::notFound, 0});
    EXPECT_GE(md.lastWrites().runs, 1);
    EXPECT_LE(md.lastWrites().runs, 3);
}
