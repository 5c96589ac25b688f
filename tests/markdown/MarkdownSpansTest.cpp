// The one-pass span finder must give the converters exactly what the span patterns gave them: it
// runs here beside a global match of each pattern, on random texts built from the characters the
// patterns look at, on long lines and on the lines of the reference notes.
#include <QDir>
#include <QRandomGenerator>
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "markdown/MarkdownHTML.h"
#include "markdown/MarkdownHTMLPatterns.h"
#include "markdown/MarkdownHTMLSpans.h"

using MarkdownSpans::Kind;

namespace {

struct Pattern
{
    Kind kind;
    const char *name;
    const QRegularExpression *rx;
};

QList<Pattern> patterns()
{
    const MarkdownPatterns::Set &p = MarkdownPatterns::patterns();
    return {{Kind::strongEmphasis, "strongEmphasis", &p.strongEmphasis},
            {Kind::strong, "strong", &p.strong},
            {Kind::emphasis, "emphasis", &p.emphasis},
            {Kind::strike, "strike", &p.strike},
            {Kind::mark, "mark", &p.mark}};
}

// What the converters did with the pattern: each match replaced by its content between the two.
// The content is the group after the run (strong emphasis) or the group of the form that matched.
QString byPattern(const QString &text, const QRegularExpression &rx, const QString &open, const QString &close)
{
    const bool runFirst = &rx == &MarkdownPatterns::patterns().strongEmphasis;
    QString out;
    qsizetype last = 0;
    for (auto it = rx.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const int group = runFirst || m.capturedStart(1) < 0 ? 2 : 1;
        out += text.mid(last, m.capturedStart() - last) + open + m.captured(group) + close;
        last = m.capturedEnd();
    }
    return out + text.mid(last);
}

QString randomText(QRandomGenerator &random, int pieces)
{
    // The marks, what stands beside them (blanks of every kind, line ends, word characters of
    // other scripts, joiners, marks, a character beyond the BMP, escapes, placeholders), and the
    // markup earlier passes leave in the text.
    static const QStringList parts = {
        "*",      "**",     "***",   "_",      "__",     "___",    "~",       "~~",     "=",      "==", " ",
        "\t",     "\n",     "\r",    "\x0B",   "\f",     "\u0085", "\u2028",  "\u2029", "\u00A0", "a",  "b",
        "x y",    "1",      "\\",    "\u00E9", "\u05D0", "\u0663", "e\u0301", "\u200C", "\u200D", "é_", "\U0001D400",
        "\uE000", "\uE001", "&amp;", "<em>",   "(",      ")",      ".",       "'",      "-",
    };
    QString text;
    for (int k = 0; k < pieces; ++k)
        text += parts[random.bounded(int(parts.size()))];
    return text;
}

// The converters' emphasis step as the patterns made it, for comparing whole chains.
QString emphasisByPatterns(const QString &escaped)
{
    const MarkdownPatterns::Set &p = MarkdownPatterns::patterns();
    QString s = escaped;
    if (s.contains('*') || s.contains('_')) {
        if (s.contains("***") || s.contains("___"))
            s = byPattern(s, p.strongEmphasis, "<strong><em>", "</em></strong>");
        if (s.contains("**") || s.contains("__"))
            s = byPattern(s, p.strong, "<strong>", "</strong>");
        s = byPattern(s, p.emphasis, "<em>", "</em>");
    }
    if (s.contains("~~"))
        s = byPattern(s, p.strike, "<del>", "</del>");
    if (s.contains("=="))
        s = byPattern(s, p.mark, "<mark>", "</mark>");
    return s;
}

} // namespace

TEST(MarkdownSpans, FindWhatThePatternsFind)
{
    QRandomGenerator random(491101);
    QStringList texts = {
        "",
        "**a** ** b** **c **",
        "*a*b*c* **x*y** ***z***",
        "a_b_c _d_ __e__ ___f___ _é_ x_y_",
        "~~a~~~ ~~~b~~ ==c=== == d==",
        "*a\n*b* c\u2028*",
        "\\*a* *\\*b*",
        QString("**a") + QChar(0xD800) + "**", // not valid UTF-16: the engine matches nothing
        "_\U0001D400_ \U0001D400_a_",
    };
    for (int i = 0; i < 4000; ++i)
        texts << randomText(random, 1 + random.bounded(i % 10 == 0 ? 120 : 14));
    for (const Pattern &pattern : patterns()) {
        SCOPED_TRACE(pattern.name);
        int differences = 0;
        for (const QString &text : std::as_const(texts)) {
            const QString expected = byPattern(text, *pattern.rx, "<", ">");
            const QString actual = MarkdownSpans::wrap(text, pattern.kind, u"<", u">");
            if (expected != actual && ++differences <= 3)
                ADD_FAILURE() << "text " << text.toUtf8().toPercentEncoding().toStdString() << "\n patterns "
                              << expected.toStdString() << "\n ours " << actual.toStdString();
        }
        EXPECT_EQ(differences, 0);
    }
}

TEST(MarkdownSpans, TheConvertersEmphasisIsUnchanged)
{
    QStringList lines;
    // The reference notes, line by line, as the span renderer gets them.
    const QDir corpus(QString(VELL_TEST_DATA) + "/gfm");
    for (const QString &name : corpus.entryList({"*.md"}, QDir::Files, QDir::Name))
        lines << QString::fromUtf8(VellTest::readFile(corpus.filePath(name))).split('\n');
    ASSERT_GT(lines.size(), 50);
    // Long lines of spans that close and of marks that never do.
    lines << QString("*a ").repeated(2000) << QString("**a ").repeated(2000) + "**b**"
          << QString("***a ").repeated(1000) << QString("_a ").repeated(2000) << QString("~~a ").repeated(1000) + "~~"
          << QString("==a== b ").repeated(1000) << QString("_a_ *b* __c__ ").repeated(500);
    QRandomGenerator random(7);
    for (int i = 0; i < 500; ++i)
        lines << randomText(random, 40);
    for (const QString &line : std::as_const(lines)) {
        const QString escaped = MarkdownHTML::escape(line);
        EXPECT_EQ(MarkdownHTML::applyEmphasis(escaped), emphasisByPatterns(escaped))
            << line.left(200).toUtf8().toPercentEncoding().toStdString();
    }
}
