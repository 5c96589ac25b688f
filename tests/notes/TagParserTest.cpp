/*
 * Checks which pieces of a note count as tags, where they lie and how their names are normalized.
 * matches() yields a name and a range for a tag, tags() reduces the names to distinct ones, and
 * codeRanges() finds the code that matches() skips unless the caller passes ranges of its own.
 * Ranges count UTF-16 units, as QString does. The last tests guard against influence from the
 * default locale and from parallel use.
 */
#include <QThread>
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "notes/TagParser.h"

namespace {
// Keeps repeats and text order, unlike tags(), so a test sees what matches() found one by one.
QStringList names(const QString &text)
{
    QStringList out;
    for (const auto &m : TagParser::matches(text))
        out << m.name;
    return out;
}
} // namespace

TEST(TagParser, FindsOpenAndClosedForms)
{
    struct Case
    {
        QString text;
        QStringList names;
    };
    // A closing "#" must not run into a word: in "#a b#c" it does, so the open form "a" is left.
    // Digits alone make no open tag, but a letter or a slash helps ("#1st", "#2024/05"), and so
    // does the closed form. An open name stops before an empty path part, which makes "#a//b" just
    // "a". The closed "#/#" counts as a tag with an empty name.
    const QList<Case> cases = {
        {"#idea", {"idea"}},
        {"#Work/Projects/Alpha", {"work/projects/alpha"}},
        {"#Big Project#", {"big project"}},
        {"Read #book.", {"book"}},
        {"#tag# then", {"tag"}},
        {"#a b#c", {"a"}},
        {"#123", {}},
        {"#123 456#", {"123 456"}},
        {"#2024/05", {"2024/05"}},
        {"#web3 #1st #2024 #\u00bd", {"web3", "1st"}},
        {"#2024#", {"2024"}},
        {"## Heading", {}},
        {"C# code", {}},
        {"issue#12", {}},
        {"see docs/#top", {}},
        {"&#169;", {}},
        {"#a/ and #a//b", {"a", "a"}},
        {"#to- end", {"to-"}},
        {"#x#", {"x"}},
        {"#/#", {""}},
        {"(#paren) #Big  Idea#!", {"paren", "big  idea"}},
        {"#a\nb#", {"a"}},
        {"#ab\\# x", {"ab"}},
        // A combining mark is a word character: the "#" after it starts no tag.
        {"e\u0301#x", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(names(c.text), c.names) << c.text.toStdString();
}

TEST(TagParser, RangesAreUtf16AndCoverTheWholeTag)
{
    auto m = TagParser::matches("#Big Project# and #x.");
    ASSERT_EQ(m.size(), 2);
    // A range is start and length with the "#" signs included: 1 + 11 + 1 = 13. Five characters of
    // " and " put the next tag at 18; its full stop is left out.
    EXPECT_EQ(m[0].range, (TextRange{0, 13}));
    EXPECT_EQ(m[1].range, (TextRange{18, 2}));

    m = TagParser::matches(QString::fromUtf8("😀 #x"));
    ASSERT_EQ(m.size(), 1);
    // The emoji takes two UTF-16 units and the space one, so the tag starts at 3.
    EXPECT_EQ(m[0].range, (TextRange{3, 2}));
}

TEST(TagParser, IgnoresCodeAndLinkTargets)
{
    EXPECT_EQ(names("a `#code` #real"), QStringList{"real"});
    EXPECT_EQ(names("```\n#hidden\n```\n#shown"), QStringList{"shown"});
    // A fence that is not closed runs to the end of the text and hides both tags.
    EXPECT_EQ(names("x\n```swift\n#hidden\n#more"), QStringList{});
    // Windows line ends close a fence too.
    EXPECT_EQ(names("```\r\n#hidden\r\n```\r\n#shown #a b#\r\n"), (QStringList{"shown", "a b"}));
    // The link's target is skipped, but its visible label is searched.
    EXPECT_EQ(names("[see](#intro) [#tag](x)"), QStringList{"tag"});
    // A wiki link's title is no tag, a heading named in it neither; its shown text is seen.
    EXPECT_EQ(names("[[#Link to a heading]] [[Internal links#Link]] [[a #b|#shown]] #real"),
              (QStringList{"shown", "real"}));
    // Without the closing brackets this is ordinary text, so the tag counts.
    EXPECT_EQ(names("[[open #x"), QStringList{"x"});
    // With no code ranges given, code is searched too.
    QStringList all;
    for (const auto &m : TagParser::matches("`#a` ```\n#b", QList<TextRange>{}))
        all << m.name;
    EXPECT_EQ(all, (QStringList{"a", "b"}));
}

TEST(TagParser, EveryExcludedRangeCountsWhereverItLies)
{
    // Given out of order, one inside another: the short inner range must not hide the outer one.
    QStringList kept;
    // The tags start at 0, 3, 6 and 9. {0, 6} covers the first two and {9, 2} the last, which
    // leaves "c". Checking just the nearest range before "#b" would find {1, 1} and let it
    // through.
    for (const auto &m : TagParser::matches("#a #b #c #d", QList<TextRange>{{9, 2}, {0, 6}, {1, 1}}))
        kept << m.name;
    EXPECT_EQ(kept, QStringList{"c"});

    QString many;
    // A round holds four candidates, of which the link target and the code are skipped. Two times
    // 300 gives the 600 below, alternating between "out" and "open".
    for (int i = 0; i < 300; ++i)
        many += QStringLiteral("[a](#in) `#code` #out#\n#open ");
    const auto found = TagParser::matches(many);
    ASSERT_EQ(found.size(), 600);
    for (qsizetype i = 0; i < found.size(); ++i)
        EXPECT_EQ(found[i].name, i % 2 ? QStringLiteral("open") : QStringLiteral("out"));
}

TEST(TagParser, CodeRanges)
{
    const QString text = "`a` x\n```\n`in fence`\n```  \nafter `b`";
    const auto r = TagParser::codeRanges(text);
    ASSERT_EQ(r.fenced.size(), 1);
    EXPECT_EQ(r.fenced[0].location, 6);
    // The fence reaches through the spaces after its closing backticks but stops before the line
    // break.
    EXPECT_EQ(r.fenced[0].end(), text.indexOf("after") - 1);
    // The backticks inside the fence are not reported a second time as inline code.
    ASSERT_EQ(r.inlineSpans.size(), 2);
    EXPECT_EQ(r.inlineSpans[0], (TextRange{0, 3}));
    EXPECT_EQ(r.inlineSpans[1], (TextRange{text.size() - 3, 3}));

    // An opening fence with nothing after it still gives a range.
    const auto only = TagParser::codeRanges("```");
    ASSERT_EQ(only.fenced.size(), 1);
    EXPECT_EQ(only.fenced[0], (TextRange{0, 3}));
}

TEST(TagParser, TagsNormalizeAndLiterals)
{
    EXPECT_EQ(TagParser::tags("#A #a #B"), (QStringList{"a", "b"}));
    EXPECT_EQ(TagParser::tags("no tags here"), QStringList{});
    EXPECT_EQ(TagParser::tags("#/# x"), QStringList{""});
    // Canonically equivalent names are one tag (an open tag stops before a combining mark).
    EXPECT_EQ(TagParser::tags(QString::fromUtf8("#caf\u00e9# #cafe\u0301#")).size(), 1);
    EXPECT_EQ(TagParser::tags(QString::fromUtf8("#cafe\u0301")), QStringList{"cafe"});

    // Normalizing lower-cases and drops empty path parts, so a name of slashes alone becomes
    // empty.
    EXPECT_EQ(TagParser::normalize("/A//B/"), "a/b");
    EXPECT_EQ(TagParser::normalize("///"), "");
    EXPECT_EQ(TagParser::literal("idea"), "#idea");
    // A space needs the closed form, as an open tag would end at it. A tab does not trigger it, as
    // the last line here shows.
    EXPECT_EQ(TagParser::literal("big project"), "#big project#");
    EXPECT_EQ(TagParser::literal("a/b"), "#a/b");
    EXPECT_EQ(TagParser::literal("a\tb"), "#a\tb");
}

// Names are lower-cased by full Unicode case mapping, whatever the user's locale.
TEST(TagParser, NamesLowerCaseByFullCaseMapping)
{
    // The first two rows show that context matters: a capital sigma ending a word becomes the
    // final form, while one starting the part after the slash becomes the ordinary form. The third
    // grows by a character, so a name can be longer than its text.
    struct Row
    {
        const char *text;
        const char *name;
    } rows[] = {
        {"#\u039f\u0394\u039f\u03a3", "\u03bf\u03b4\u03bf\u03c2"}, // final sigma
        {"#\u039f\u0394\u039f\u03a3/\u03a3\u039f", "\u03bf\u03b4\u03bf\u03c2/\u03c3\u03bf"},
        {"#\u0130stanbul", "i\u0307stanbul"},
        {"#Stra\u00dfe", "stra\u00dfe"},
        {"#\u10a0", "\u2d00"},
    };
    for (const Row &row : rows)
        EXPECT_EQ(names(QString::fromUtf8(row.text)), QStringList{QString::fromUtf8(row.name)}) << row.text;
    EXPECT_EQ(TagParser::tags(QString::fromUtf8("#\u039f\u0394\u039f\u03a3 #\u03bf\u03b4\u03bf\u03c2")).size(), 1);
    // Saves the current default locale. Turkish rules would turn "I" into a dotless letter, so a
    // locale-aware conversion would fail here. The default is process-wide and must be put back
    // for the tests that follow.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::Turkish));
    EXPECT_EQ(TagParser::normalize("TITLE"), "title");
    QLocale::setDefault(before);
}

// Four threads parse the same text 500 times over. The expected list also shows that tags() keeps
// the order of appearance.
TEST(TagParser, SafeFromSeveralThreads)
{
    const QString text = "#one `#no` #two/three #four five# [x](#y)";
    const QStringList expected = {"one", "two/three", "four five"};
    QList<QThread *> threads;
    // Atomic because the threads count into it together; the check itself waits until they have
    // finished.
    std::atomic<int> failures = 0;
    for (int t = 0; t < 4; ++t)
        threads << QThread::create([&] {
            for (int i = 0; i < 500; ++i)
                if (TagParser::tags(text) != expected)
                    ++failures;
        });
    for (auto *t : threads)
        t->start();
    // The lambdas hold references to locals, and a QThread must not be deleted while it runs, so
    // wait() comes before delete and before failures is read.
    for (auto *t : threads) {
        t->wait();
        delete t;
    }
    EXPECT_EQ(failures, 0);
}
