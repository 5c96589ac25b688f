// The converters' patterns are written for this engine with ICU's classes spelt out. Each must find
// exactly what the same pattern finds in ICU's own engine, on texts built from the characters
// where the two engines' classes differ.
#include <QRandomGenerator>
#include <gtest/gtest.h>
#include <unicode/uregex.h>

#include "TestSupport.h"
#include "markdown/ImageCleanup.h"
#include "markdown/MarkdownHTMLPatterns.h"

namespace {

// The patterns in ICU's syntax, as the converters are meant to read them.
const QHash<QString, QString> &icuForms()
{
    static const QHash<QString, QString> forms = {
        {"fence", R"re(^([ \t]{0,3})(`{3,}|~{3,})[ \t]*([^\s`]*)[^`]*$)re"},
        {"heading", R"re(^[ \t]{0,3}(#{1,6})[ \t]+(.*?)(?:[ \t]+#+)?[ \t]*$)re"},
        {"emptyHeading", R"re(^[ \t]{0,3}(#{1,6})[ \t]*$)re"},
        {"thematicBreak", R"re(^[ \t]{0,3}([-*_])(?:[ \t]*\1){2,}[ \t]*$)re"},
        {"quoteStart", R"re(^[ \t]{0,3}>)re"},
        {"quotePrefix", R"re(^[ \t]{0,3}> ?)re"},
        {"listItem", R"re(^([ \t]*)([-*+]|\d{1,9}[.)])(?:[ \t]+(.*))?$)re"},
        {"taskBox", R"re(^\[([ xX])\](?:[ \t]+|$))re"},
        {"escape", R"re(\\([\\`*_{}\[\]()#+\-.!~=|<>]))re"},
        {"codeSpan", R"re((`+)(?!`)(.+?)(?<!`)\1(?!`))re"},
        {"image", R"re(!\[([^\]]*)\]\(<?([^)\s>]+)>?(?:[ \t]+"[^"]*")?\))re"},
        {"link", R"re(\[((?:[^\[\]]|\[[^\[\]]*\])+)\]\(<?([^)\s>]+)>?(?:[ \t]+"([^"]*)")?\))re"},
        {"autolink", R"re(<((?:https?|mailto|file):[^\s>]+)>)re"},
        {"bareAddress", R"re((?<![\w/"'=@])((?:https?://|www\.)[^\s<>\uE000\uE001]*[^\s<>.,;:!?'")\]\uE000\uE001]))re"},
        {"strongEmphasis", R"re((\*\*\*|___)(?=\S)(.+?)(?<=\S)\1)re"},
        {"strong", R"re(\*\*(?=\S)(.+?)(?<=\S)\*\*|(?<![\w_])__(?=\S)(.+?)(?<=\S)__(?![\w_]))re"},
        {"emphasis",
         R"re((?<![*\\])\*(?=[^\s*])(.+?)(?<=[^\s*])\*(?!\*)|(?<![\w_])_(?=[^\s_])(.+?)(?<=[^\s_])_(?![\w_]))re"},
        {"strike", R"re(~~(?=\S)(.+?)(?<=\S)~~)re"},
        {"mark", R"re(==(?=\S)(.+?)(?<=\S)==)re"},
        {"placeholder", R"re(\uE000(\d+)\uE001)re"},
    };
    // The table is built on the first call and lives until the program ends, so handing out a
    // reference is fine.
    return forms;
}

using Spans = QList<QList<qsizetype>>; // per match: start and end of the match and of each group

// Compiles the pattern anew on each call and collects every match from left to right. Offsets
// count UTF-16 units, as QString's do, so the result compares directly with that of ourMatches.
Spans icuMatches(const QString &pattern, const QString &text, uint32_t flags = 0)
{
    UErrorCode status = U_ZERO_ERROR;
    UParseError parse;
    URegularExpression *re = uregex_open(reinterpret_cast<const UChar *>(pattern.utf16()), int32_t(pattern.size()),
                                         flags, &parse, &status);
    // A fatal assertion can't stand in a function that returns a value, so a bad pattern is
    // recorded here and the early return below leaves.
    EXPECT_TRUE(U_SUCCESS(status)) << pattern.toStdString();
    if (U_FAILURE(status))
        return {};
    // ICU reads the caller's buffer instead of a copy, so the text has to outlive the loop below.
    uregex_setText(re, reinterpret_cast<const UChar *>(text.utf16()), int32_t(text.size()), &status);
    const int32_t groups = uregex_groupCount(re, &status);
    Spans spans;
    while (uregex_findNext(re, &status)) {
        QList<qsizetype> match;
        // The group count leaves out group 0, the whole match, hence "<=".
        for (int32_t g = 0; g <= groups; ++g) {
            // A group that took no part gives -1 for both ends. "strong" on "__a__" gives
            // 0,5,-1,-1,2,3, since only the second form's group matched.
            match << uregex_start(re, g, &status) << uregex_end(re, g, &status);
        }
        spans << match;
    }
    uregex_close(re);
    return spans;
}

// Builds the same shape as icuMatches, with -1 for groups that took no part, so the two lists can
// be compared with "==".
Spans ourMatches(const QRegularExpression &rx, const QString &text)
{
    Spans spans;
    for (auto it = rx.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        QList<qsizetype> match;
        for (int g = 0; g <= rx.captureCount(); ++g)
            match << m.capturedStart(g) << m.capturedEnd(g);
        spans << match;
    }
    return spans;
}

// Matches are parted by bars: "heading" on "# a" reads "0,3,0,1,2,3", the match first, then its
// two groups. No match gives an empty string.
std::string describe(const Spans &spans)
{
    QStringList out;
    for (const auto &match : spans) {
        QStringList parts;
        for (qsizetype v : match)
            parts << QString::number(v);
        out << parts.join(',');
    }
    return out.join(" | ").toStdString();
}

} // namespace

TEST(MarkdownPatterns, FindWhatICUFinds)
{
    // Where the engines' classes part: vertical tab, next line, line and paragraph separators,
    // no-break space, joiners, combining marks, other scripts' digits and letters.
    const QStringList pieces = {
        " ",      "\t",      "\r",     "\x0B",    "\f",     "\u0085", "\u2028", "\u00A0", "\u3000", "\u200C",
        "\u200D", "e\u0301", "\u0663", "\u00E9",  "\u05D0", "_",      "*",      "**",     "#",      "`",
        "```",    "~",       "~~",     "-",       "+",      "1.",     "[",      "]",      "(",      ")",
        "<",      ">",       "!",      "\"",      "'",      "=",      "==",     "@",      "/",      ":",
        ".",      "a",       "x",      "http://", "www.",   "\\",     "\uE000", "\uE001", "[ ]",
    };
    const auto &patterns = MarkdownPatterns::sources();
    // The fixed seed makes each run try the same texts, so a failure can be repeated.
    QRandomGenerator random(20240611);
    QStringList texts = {"", "# a\u2028", "- a\u0085", "**a\u00A0**", "_a\u200C_", "x\u0301_a_", "`a\u2028b`"};
    for (int i = 0; i < 3000; ++i) {
        QString text;
        const int length = 1 + random.bounded(10);
        for (int k = 0; k < length; ++k)
            text += pieces[random.bounded(int(pieces.size()))];
        texts << text;
    }
    for (const auto &source : patterns) {
        SCOPED_TRACE(source.name.toStdString());
        // Without this check a missing name would hand ICU an empty pattern instead of failing
        // clearly.
        ASSERT_TRUE(icuForms().contains(source.name));
        // The option widens \w, \d and the like beyond ASCII, which the comparison with ICU's
        // Unicode classes depends on.
        const QRegularExpression ours(source.pattern, QRegularExpression::UseUnicodePropertiesOption);
        ASSERT_TRUE(ours.isValid()) << ours.errorString().toStdString();
        const QString icu = icuForms().value(source.name);
        int differences = 0;
        for (const QString &text : texts) {
            const Spans expected = icuMatches(icu, text);
            const Spans actual = ourMatches(ours, text);
            // The count rises only on a mismatch, and only the first three per pattern are
            // printed. Percent encoding makes invisible characters readable.
            if (expected != actual && ++differences <= 3)
                ADD_FAILURE() << "text " << QString(text).toUtf8().toPercentEncoding().toStdString() << "\n ICU "
                              << describe(expected) << "\n ours " << describe(actual);
        }
        EXPECT_EQ(differences, 0);
    }
}

// The clean-up's pattern of link targets reads notes line by line ("^" and "$" at each line) and
// ignores case; notes' lines end in line feeds.
TEST(MarkdownPatterns, ReferencesAreFoundAsICUFindsThem)
{
    // Three forms, each with its own group: a target in parentheses, a src attribute, and a
    // reference definition. "](x.png)" gives 0,7,2,7 and then -1 for the other two groups.
    const QString icu
        = R"re(\]\(\s*<?((?:\\.|[^)>\s\\])+)>?|\bsrc\s*=\s*["']([^"']+)["']|^\s*\[[^\]\n]+\]:\s*<?(\S+?)>?(?:\s|$))re";
    // The line feed is the only line end here: ICU's multiline mode also breaks lines at others,
    // such as a carriage return.
    const QStringList pieces = {
        " ",  "\t", "\n", "\u00A0", "\u3000", "\u200C", "e\u0301", "\u00E9", "[", "]",     "(",       ")",   "<", ">",
        "\\", "](", "]:", "src",    "SRC",    "=",      "\"",      "'",      "a", "x.png", "assets/", "%20", "#", "!",
    };
    QRandomGenerator random(7);
    int differences = 0;
    for (int i = 0; i < 3000; ++i) {
        QString text;
        const int length = 1 + random.bounded(12);
        for (int k = 0; k < length; ++k)
            text += pieces[random.bounded(int(pieces.size()))];
        // The flags are passed for ICU alone; referencePattern() brings its own options with it.
        const Spans expected = icuMatches(icu, text, UREGEX_CASE_INSENSITIVE | UREGEX_MULTILINE);
        const Spans actual = ourMatches(ImageCleanup::referencePattern(), text);
        if (expected != actual && ++differences <= 3)
            ADD_FAILURE() << "text " << text.toUtf8().toPercentEncoding().toStdString() << "\n ICU "
                          << describe(expected) << "\n ours " << describe(actual);
    }
    // Counts every mismatch, including those past the three printed.
    EXPECT_EQ(differences, 0);
}
