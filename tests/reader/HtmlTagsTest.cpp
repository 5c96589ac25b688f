// Tags and elements of pages found in one pass: the same as the regular expressions they stand in
// for find, on pages well and badly formed.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "platform/IcuPattern.h"
#include "reader/HtmlTags.h"
#include "reader/SharedPage.h"
#include "reader/WebRecipe.h"

namespace {

const QStringList pages = {
    QString(),
    "plain text",
    "<title>One</title>",
    "<TITLE lang=en>Two\nlines</TiTlE> <title>again</title>",
    "<title>unclosed",
    "<title></title>",
    "<titled>x</title>",
    "<title a='>'>b</title>",
    "<script type=\"application/ld+json\">{\"a\":1}</script>",
    "<script>var s = '<script type=application/ld+json>{}';</script>{}</script>",
    "<SCRIPT TYPE='Application/LD+JSON' id=x>[1]</SCRIPT><script type=text/javascript>no</script>",
    "<script type=text/javascript data-x=\"type=application/ld+json\">yes, an attribute says it</script>",
    "<script<script type=application/ld+json>x</script>",
    "<script type=application/ld+json>unclosed <script type=application/ld+json>inner</script>",
    "<script type=application/ld+json <style>x</style>",
    "<script type=application/ld+json",
    "<style>a{}</style><script>b</script><noscript>c</noscript><svg><text>d</text></svg><head>e</head>",
    "<style>unclosed <script>x</script> <style>y</style>",
    "<svg><svg>nested</svg></svg>",
    "<<<<>>>>",
    "<>a<b>c<<d>e<",
    "a < b > c < d",
    "<br><BR/><br  /><p>x</p></P></li></h1></h٣></div></tr></trx><brief>",
    "<br",
    "<</p>>",
    QString("<script type=application/ld+json><title><br<").repeated(3),
};

QList<TextRange> contents(const QList<HtmlTags::Element> &elements)
{
    QList<TextRange> out;
    for (const HtmlTags::Element &e : elements)
        out.append(e.content);
    return out;
}

QList<TextRange> groups(const IcuPattern &pattern, const QString &text, int group)
{
    QList<TextRange> out;
    for (const IcuPattern::Match &m : pattern.matches(text))
        out.append(m.groups[group]);
    return out;
}

QString replaced(const IcuPattern &pattern, const QString &text, const QString &with)
{
    return pattern.replaceAll(text, [&](const IcuPattern::Match &) { return with; });
}

} // namespace

TEST(HtmlTags, ElementsAreWhereTheirPatternsFindThem)
{
    static const IcuPattern title(u"(?is)<title[^>]*>(.*?)</title>");
    static const IcuPattern ld(u"(?is)<script[^>]*type\\s*=\\s*[\"']?application/ld\\+json[\"']?[^>]*>(.*?)</script>");
    static const IcuPattern hidden(u"(?is)<(script|style|noscript|svg|head)[^>]*>.*?</\\1>");
    static const IcuPattern ldType(u"(?i)type\\s*=\\s*[\"']?application/ld\\+json");
    const QStringList hiddenNames = {"script", "style", "noscript", "svg", "head"};
    for (const QString &page : pages) {
        SCOPED_TRACE(page.toStdString());
        EXPECT_EQ(contents(HtmlTags::elements(page, {"title"})), groups(title, page, 1));
        EXPECT_EQ(
            contents(HtmlTags::elements(page, {"script"}, [](QStringView a) { return !ldType.matches(a).isEmpty(); })),
            groups(ld, page, 1));
        QList<TextRange> wholes;
        for (const HtmlTags::Element &e : HtmlTags::elements(page, hiddenNames))
            wholes.append(e.whole);
        EXPECT_EQ(wholes, groups(hidden, page, 0));
    }
}

TEST(HtmlTags, TagsAreWhereTheirPatternsFindThem)
{
    static const IcuPattern any(u"<[^>]+>");
    static const IcuPattern lineEnds(u"(?i)<(br|/p|/li|/h\\d|/div|/tr)[^>]*>");
    for (const QString &page : pages) {
        SCOPED_TRACE(page.toStdString());
        EXPECT_EQ(HtmlTags::replaceTags(
                      page, [](QStringView rest) { return !rest.isEmpty() && rest[0] != u'>'; }, u"_"),
                  replaced(any, page, "_"));
        // What the shared page's reader makes of the page's line ends, without its other steps.
        EXPECT_EQ(SharedPage::visibleText(page), SharedPage::visibleText(replaced(lineEnds, page, "\n")));
    }
}

// A page of thousands of tags that never close or end (the last of the pages above, many times
// over): read in one pass, as it reads a few times over.
TEST(HtmlTags, UnclosedTagsAreReadInOnePass)
{
    const QString unclosed = QString("<script type=application/ld+json><title><br<").repeated(20000);
    EXPECT_EQ(WebRecipe::parse(unclosed, std::nullopt), std::nullopt);
    EXPECT_EQ(SharedPage::titleElement(unclosed), std::nullopt);
    EXPECT_EQ(SharedPage::visibleText(unclosed), "<br<");
    EXPECT_EQ(WebRecipe::plainText(QString(60000, u'<'), false), QString(60000, u'<'));
}
