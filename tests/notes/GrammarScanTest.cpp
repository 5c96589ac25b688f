// The tag and marker grammars are defined by regular expressions; notes are read by hand-written
// scans. Random texts built from the characters the grammar cares about must read the same both ways.
#include <QHash>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <memory>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "TestSupport.h"
#include "notes/MarkdownGrammar.h"
#include "notes/NoteTask.h"
#include "notes/TagParser.h"
#include "notes/TextScan.h"
#include "platform/Clock.h"
#include "platform/IcuPattern.h"

namespace {

// The grammar's patterns as written, run by the system's ICU.
const IcuPattern &icu(const char16_t *text, bool multiline = true)
{
    // Patterns are kept by the address of their literal, so each is compiled once for the
    // thousands of rounds. The flag is not part of the key: a literal keeps the mode of its first
    // use. The shared pointer keeps a returned pattern in place when the hash grows, which matters
    // to callers holding several at once.
    static QHash<const char16_t *, std::shared_ptr<IcuPattern>> compiled;
    auto &slot = compiled[text];
    if (!slot)
        slot = std::make_shared<IcuPattern>(QStringView(text), multiline ? IcuPattern::multiline : 0);
    return *slot;
}

QList<TextRange> allRanges(const IcuPattern &rx, const QString &text)
{
    QList<TextRange> ranges;
    for (const auto &m : rx.matches(text))
        ranges.append(m.range());
    return ranges;
}

bool intersectsAny(const TextRange &range, const QList<TextRange> &ranges)
{
    return std::any_of(ranges.begin(), ranges.end(), [&](const TextRange &r) { return range.intersects(r); });
}

TagParser::CodeRanges referenceCode(const QString &text)
{
    TagParser::CodeRanges result;
    // A fence opens at the start of a line and runs to the nearest line that holds nothing but
    // three backticks and blanks, or else to the end of the text. An unclosed "```\na" is
    // therefore code for all its 5 characters.
    result.fenced = allRanges(icu(uR"(^```[^\n]*\n?[\s\S]*?(?:^```[ \t]*$|\z))"), text);
    // Backtick pairs inside a fence are part of that fence, so spans that overlap one are left
    // out.
    for (const TextRange &r : allRanges(icu(uR"(`[^`\n]+`)"), text))
        if (!intersectsAny(r, result.fenced))
            result.inlineSpans.append(r);
    return result;
}

// Full lower-casing in the root locale, independent of the user's.
QString icuLower(const QString &text)
{
    // Full lower-casing can change the length and look at neighbours: U+0130 becomes two units,
    // and a capital sigma at the end of a word takes its final form. The result is therefore built
    // from the new length.
    icu::UnicodeString s(reinterpret_cast<const char16_t *>(text.utf16()), int32_t(text.size()));
    s.toLower(icu::Locale::getRoot());
    return QString(reinterpret_cast<const QChar *>(s.getBuffer()), s.length());
}

QList<TagParser::Match> referenceTags(const QString &text)
{
    // The closed form may contain spaces, as in "#big plan#", but not at its edges, and its
    // closing mark must be followed by white space, a line end or punctuation. The lookbehind
    // shared with the next pattern keeps "a#b" from being a tag.
    const IcuPattern &multi = icu(uR"((?<![\w#/&])#([^\s#](?:[^#\n]*[^\s#\\])?)#(?=\s|$|[.,;:!?)]))");
    const IcuPattern &single = icu(uR"((?<![\w#/&])#([\p{L}\p{N}_\-]+(?:/[\p{L}\p{N}_\-]+)*))");
    const IcuPattern &linkTarget = icu(uR"(\]\([^)\n]*\))");
    // Empty parts between slashes are dropped, so "Work//Home/" and "work/home" come out as the
    // same tag.
    auto normalize = [](QStringView name) {
        return icuLower(name.toString()).split(QLatin1Char('/'), Qt::SkipEmptyParts).join(QLatin1Char('/'));
    };
    const TagParser::CodeRanges code = referenceCode(text);
    QList<TextRange> excluded = code.fenced + code.inlineSpans;
    if (text.contains(QLatin1String("](")))
        excluded += allRanges(linkTarget, text);
    // The match covers the brackets and the link's target, while a label after "|" is only looked
    // at. In "[[a|#b]]" the label therefore still gives the tag "b".
    excluded += allRanges(icu(uR"(\[\[[^\[\]|\n]+(?=(?:\|[^\[\]\n]+)?\]\]))"), text);
    QList<TagParser::Match> found;
    // Closed tags are found first and their ranges remembered; otherwise "#big plan#" would also
    // give the tag "big" in the second pass.
    QList<TextRange> closed;
    for (const auto &m : multi.matches(text)) {
        if (intersectsAny(m.range(), excluded))
            continue;
        closed.append(m.range());
        found.append({m.range(), normalize(m.captured(text, 1))});
    }
    for (const auto &m : single.matches(text)) {
        if (intersectsAny(m.range(), excluded) || intersectsAny(m.range(), closed))
            continue;
        // The name is examined by code point, so a digit outside the basic plane isn't seen as two
        // surrogates. A name made of numbers alone is no tag: "#42" is skipped, while "#4a" and
        // "#2025-03" count because of the letter and the hyphen.
        const QList<uint> points = m.captured(text, 1).toUcs4();
        if (std::all_of(points.begin(), points.end(), [](uint c) {
                return u_charType(UChar32(c)) == U_DECIMAL_DIGIT_NUMBER || u_charType(UChar32(c)) == U_LETTER_NUMBER
                    || u_charType(UChar32(c)) == U_OTHER_NUMBER;
            }))
            continue;
        found.append({m.range(), normalize(m.captured(text, 1))});
    }
    // The two passes each run through the text, so their finds must be merged into text order. No
    // two begin at the same place, since overlaps with closed tags were dropped, and the order is
    // thus unambiguous.
    std::sort(found.begin(), found.end(),
              [](const auto &a, const auto &b) { return a.range.location < b.range.location; });
    return found;
}

// The to-do as the marker pattern reads it, with the same date and rule readers.
NoteTask referenceTask(const QString &raw)
{
    // Group 1 is a bare word, groups 2 and 3 a word with its argument. The word boundary keeps
    // "@todays" from being read as a marker, and the leading white space belongs to the match so
    // that "a @today b" leaves "a b" without a double space.
    const IcuPattern &marker = icu(
        uR"(\s*@(today|evening|someday|working|blocked|failed)\b(?!\()|\s*@(when|remind|snoozed|due|every|blocked|failed)\(([^)]*)\))",
        false);
    const IcuPattern &emphasis = icu(uR"(\*\*|__|~~|==|`)", false);
    const IcuPattern &assignee = icu(uR"(^@([A-Za-z][\w.-]*)(?=\s|$))", false);
    // Line breaks are not blanks here, so trimming leaves them in place. Testing single UTF-16
    // units is enough because Unicode has no space separators outside the basic plane.
    auto isBlank = [](QChar c) {
        return c == QLatin1Char('\t') || u_charType(c.unicode()) == U_SPACE_SEPARATOR;
    };
    auto trimBlanks = [&](QStringView text) {
        qsizetype start = 0, end = text.size();
        while (start < end && isBlank(text[start]))
            ++start;
        while (end > start && isBlank(text[end - 1]))
            --end;
        return text.mid(start, end - start);
    };
    NoteTask t;
    QString stripped;
    qsizetype copied = 0;
    std::optional<NoteTask::AgentState> pending;
    for (const auto &m : marker.matches(raw)) {
        // What lies between the end of the previous marker and the start of this one is kept; the
        // markers themselves are left out.
        stripped += QStringView(raw).mid(copied, m.range().location - copied);
        copied = m.range().end();
        if (m.has(1)) {
            const QStringView word = m.captured(raw, 1);
            if (word == u"today")
                t.isToday = true;
            else if (word == u"evening")
                t.isEvening = true;
            else if (word == u"someday")
                t.isSomeday = true;
            else
                pending = NoteTask::agentStateFromRaw(word.toString());
            continue;
        }
        const QString word = m.captured(raw, 2).toString();
        const QString argument = m.captured(raw, 3).toString();
        if (word == "blocked" || word == "failed") {
            // With parentheses the state also carries a note. Empty or blank ones still set the
            // state but leave no note.
            pending = NoteTask::agentStateFromRaw(word);
            const QStringView note = trimBlanks(argument);
            t.setAgentNote(note.isEmpty() ? std::nullopt : std::optional<QString>(note.toString()));
        } else if (word == "every") {
            t.setRecurrence(Recurrence::parse(argument));
        } else {
            // The result is assigned as it comes, so the last marker of a kind decides. As the
            // date reader is NoteTask's own, a mistake in it would appear on both sides; the
            // comparison is about finding markers and their arguments.
            const auto date = NoteTask::parseDate(argument);
            if (word == "snoozed")
                t.setSnoozedFrom(date);
            else
                (word == "when" ? t.when : word == "remind" ? t.remind : t.due) = date;
        }
    }
    // The rest after the last marker is added here; without a marker, this is the whole text.
    stripped += QStringView(raw).mid(copied);
    // The key must be set before the text and the assignee, which are both derived from it. It
    // keeps the emphasis marks that the text loses.
    t.setKey(trimBlanks(stripped).toString());
    t.setText(emphasis.removeAll(t.key()));
    t.setAgentState(pending);
    // The pattern looks at the start of the key, from which markers are already gone: "@today
    // @alex call" has the key "@alex call" and so the assignee "alex".
    if (const auto found = assignee.matches(t.key()); !found.isEmpty())
        t.setAssignee(found.front().captured(t.key(), 1).toString());
    return t;
}

// Pieces that sit on the edges of the grammar: marks, separators, line ends, astral letters and
// symbols, numbers that are no digits, a lone surrogate.
QString randomText(QRandomGenerator &rng, int pieces)
{
    // Repeated entries come up more often: three "#" and two spaces among many parts make opening
    // marks and gaps frequent enough for tags to form.
    static const QStringList parts = {
        "#",
        "#",
        "#",
        " ",
        " ",
        "\t",
        "\n",
        "\r",
        "\r\n",
        "\u000b",
        "\u000c",
        "\u0085",
        "\u2028",
        "\u00a0",
        "\u3000",
        "`",
        "```",
        "```\n",
        "](",
        "[[",
        "]]",
        "|",
        ")",
        "(",
        "[",
        "]",
        "/",
        "//",
        "&",
        "\\",
        ".",
        ",",
        "!",
        "?",
        ":",
        "-",
        "_",
        "a",
        "Z",
        "7",
        "42",
        "word",
        "Caf\u00e9",
        "e\u0301",
        "\u00bd",
        "\u0661",
        "\u2014",
        "\u24b6",
        QString::fromUtf8("\U0001D400"),
        QString::fromUtf8("\U0001F600"),
        "\u200d",
        "\u200e",
        "\u200b",
        "\u00ad",
        "\u0301",
        "\u00b2",
        "\u2160",
        "\u03a3",
        "\u039f\u0394\u039f\u03a3",
        "\u00df",
        "\u0130",
        "\u2029",
        "\u1680",
        "\u180e",
        "\U000E0041",
        "*",
        "**",
        "~~",
        "==",
        "@",
        "@today",
        "@evening",
        "@someday",
        "@working",
        "@blocked",
        "@failed",
        "@todays",
        "@when(",
        "@remind(",
        "@due(",
        "@every(",
        "@snoozed(",
        "@blocked(",
        "@failed(",
        "2025-03-01",
        "2025-03-01 09:30",
        "week",
        "mon, thu",
        "@alex",
        "@Al.ex-1",
    };
    QString text;
    for (int i = 0; i < pieces; ++i)
        text += parts[rng.bounded(int(parts.size()))];
    // About one text in forty gets a lone high surrogate. It may fall at the very end or between
    // the halves of an astral character, which then becomes two broken ones.
    if (rng.bounded(40) == 0)
        text.insert(rng.bounded(int(text.size()) + 1), QChar(0xD800));
    return text;
}

} // namespace

TEST(GrammarScan, TagsAndCodeRangesReadAsThePatternsDo)
{
    QRandomGenerator rng(7);
    for (int round = 0; round < 20000; ++round) {
        const QString text = randomText(rng, 1 + rng.bounded(24));
        const auto code = TagParser::codeRanges(text);
        const auto expected = referenceCode(text);
        // The code ranges are compared before the tags because tags inside code are excluded; a
        // wrong range is then reported itself rather than as a puzzling tag.
        ASSERT_EQ(code.fenced, expected.fenced) << text.toStdString();
        ASSERT_EQ(code.inlineSpans, expected.inlineSpans) << text.toStdString();
        ASSERT_EQ(TagParser::matches(text), referenceTags(text)) << text.toStdString();
    }
}

TEST(GrammarScan, ToDoMarkersReadAsThePatternDoes)
{
    // Date arguments become moments in the clock's zone, so the zone is fixed to make the run
    // independent of the machine.
    Clock::setTimeZone(QTimeZone("Europe/Berlin"));
    QRandomGenerator rng(11);
    for (int round = 0; round < 20000; ++round) {
        const QString raw = randomText(rng, 1 + rng.bounded(12));
        ASSERT_EQ(NoteTask(0, raw, false, 0), referenceTask(raw)) << raw.toStdString();
    }
    // Remembered dates follow a change of zone.
    const QString raw = "x @remind(2025-03-01 09:30)";
    // 09:30 on this day is 08:30 UTC in Berlin but 00:30 UTC in Tokyo. The same text must give a
    // moment eight hours earlier after the change, not the one remembered from the first reading.
    const QDateTime berlin = *NoteTask(0, raw, false, 0).remind;
    Clock::setTimeZone(QTimeZone("Asia/Tokyo"));
    EXPECT_EQ(NoteTask(0, raw, false, 0).remind, referenceTask(raw).remind);
    EXPECT_NE(NoteTask(0, raw, false, 0).remind, berlin);
    Clock::reset();
}

TEST(GrammarScan, ToDoLinesReadAsThePatternDoes)
{
    // With Unicode properties the pattern's character classes reach beyond ASCII, which matters
    // for the no-break space among the parts below.
    const QRegularExpression todoLine(QString(MarkdownGrammar::todoLine),
                                      QRegularExpression::UseUnicodePropertiesOption);
    QRandomGenerator rng(5);
    const QStringList parts = {"-", "*", "+", " ", "  ", "\t", "[", "]", "[ ]", "[x]", "[X]", "x", "1.", "\u00a0", "a"};
    for (int round = 0; round < 20000; ++round) {
        QString line;
        for (int i = 1 + rng.bounded(8); i > 0; --i)
            line += parts[rng.bounded(int(parts.size()))];
        const auto m = todoLine.match(line);
        const auto todo = MarkdownGrammar::readTodo(line);
        // Both readers must first agree on whether the line is a to-do at all; only then are there
        // positions to compare.
        ASSERT_EQ(todo.has_value(), m.hasMatch()) << line.toStdString();
        if (!todo)
            continue;
        ASSERT_EQ(todo->indent, m.capturedLength(1)) << line.toStdString();
        ASSERT_EQ(todo->markAt(), m.capturedStart(3)) << line.toStdString();
        ASSERT_EQ(todo->end(), m.capturedEnd(0)) << line.toStdString();
        // A box counts as done when it holds something other than a space, so "[x]" and "[X]" are
        // the same here.
        ASSERT_EQ(todo->done(), m.captured(3) != QLatin1String(" ")) << line.toStdString();
    }
}

TEST(GrammarScan, CharacterAndNeedleSearchesFindWhatTheLibraryFinds)
{
    QRandomGenerator rng(3);
    // The small alphabet makes the needles and their near misses frequent, such as two backticks
    // where three are sought.
    const QString alphabet = QStringLiteral("[]()`#ab\n");
    const QStringList needles = {"[", "[[", "](", "```", "]]"};
    for (int round = 0; round < 3000; ++round) {
        QString text;
        const int length = rng.bounded(40);
        for (int i = 0; i < length; ++i)
            text += alphabet[rng.bounded(int(alphabet.size()))];
        // The start runs to one past the end of the text, and the text may be empty: the scan must
        // neither read beyond it nor answer differently from the library there.
        for (const QString &needle : needles)
            for (qsizetype from = 0; from <= text.size() + 1; ++from)
                ASSERT_EQ(TextScan::indexOf(text, QStringView(needle), from), QStringView(text).indexOf(needle, from))
                    << text.toStdString() << " " << needle.toStdString() << " " << from;
        ASSERT_EQ(TextScan::indexOf(text, u'`', 3), text.indexOf(u'`', 3)) << text.toStdString();
    }
}

namespace {

// One reader of list lines and the pattern it used to run, in the engine that ran it.
struct ListReader
{
    const char *name;
    MarkdownGrammar::ListShape shape;
    const char16_t *pattern;
    // The two engines differ on broken UTF-16, so each reader is measured against the one named
    // here.
    bool icu; // else PCRE, as compilePattern compiles it
    // What the reader answers for the pattern's whole match: the end of the prefix, or whether
    // the line (the text before an "@") is nothing but the prefix.
    enum Compare { prefixEnd, wholeLine, todoEnd } compare = prefixEnd;
};

// The shapes differ mainly in the white space they take. For "-  milk" the recipe pattern takes
// both spaces and its text starts at 3, while the schedule picker's pattern takes one and its text
// starts at 2. The title prefix also accepts a quote mark.
const ListReader listReaders[] = {
    {"recipe lines", MarkdownGrammar::recipeLine, uR"(^([-*+]|\d+[.)])\s+(\[[ xX]\]\s+)?)", true},
    {"agent note lines", MarkdownGrammar::agentNoteLine, uR"(^([-*+][ \t]+(\[[ xX]\][ \t]+)?|\d+[.)][ \t]+))", false},
    {"title of a note made from text", MarkdownGrammar::titleLinePrefix,
     uR"(^[ \t]*([-*+][ \t]+(\[[ xX]\][ \t]+)?|\d+[.)][ \t]+|>[ \t]*))", false},
    {"schedule picker's list item", MarkdownGrammar::completionItem, uR"(^([ \t]*)(?:[-*+]|\p{Nd}+[.)]) )", false},
    {"schedule picker's item start", MarkdownGrammar::completionPrefix,
     uR"(^[ \t]*(?:[-*+]|\p{Nd}+[.)]) (?:\[[ xX]\] )?$)", false, ListReader::wholeLine},
    {"schedule picker's to-do", MarkdownGrammar::completionTodo, uR"(^[ \t]*[-*+] \[[ xX]\] )", false,
     ListReader::todoEnd},
};

QString randomListLine(QRandomGenerator &rng)
{
    // Some parts only look alike: U+0661 and U+1D7CF are decimal digits and may number an item,
    // while the fraction U+00BD and the superscript U+00B2 may not. The lone surrogate at the end
    // is the first half of U+1D7CF, so a reader that joins halves carelessly would take it for a
    // digit.
    static const QStringList parts = {"-",
                                      "*",
                                      "+",
                                      ">",
                                      " ",
                                      " ",
                                      "  ",
                                      "\t",
                                      "[",
                                      "]",
                                      "[ ]",
                                      "[x]",
                                      "[X]",
                                      "[y]",
                                      "x",
                                      "1",
                                      "12",
                                      ".",
                                      ")",
                                      "1.",
                                      "2)",
                                      "\u0661",
                                      QString::fromUtf8("\U0001D7CF"),
                                      "\u00bd",
                                      "\u00b2",
                                      "\u00a0",
                                      "\u3000",
                                      "\u000b",
                                      "\u000c",
                                      "\r",
                                      "\u0085",
                                      "\u2028",
                                      "\u200b",
                                      "a",
                                      "milk",
                                      "@",
                                      "#",
                                      QString(QChar(0xD835))};
    QString line;
    for (int i = 1 + rng.bounded(8); i > 0; --i)
        line += parts[rng.bounded(int(parts.size()))];
    return line;
}

} // namespace

// The kitchen, the post-its, the title of a note made from text and the schedule picker each read
// list lines their own way; one reader in the grammar takes each way, and must answer as the
// pattern each of them used to run.
TEST(GrammarScan, ListLinesReadAsEachReadersPatternDoes)
{
    for (const ListReader &reader : listReaders) {
        SCOPED_TRACE(reader.name);
        const IcuPattern icuPattern(QStringView(reader.pattern));
        const QRegularExpression pcre = compilePattern(QString::fromUtf16(reader.pattern));
        // PCRE refuses to search a text that is not valid UTF-16, so a line with a lone surrogate
        // lost none of its prefix there; the reader reads the prefix before it, as ICU does.
        const auto reference = [&](const QString &line) -> std::optional<qsizetype> {
            if (reader.icu || !QStringView(line).isValidUtf16()) {
                const auto found = icuPattern.matches(line);
                // The patterns are anchored to the start of the line, so the length of the match
                // is also the place where it ends and can be compared with textStart.
                return found.isEmpty() ? std::nullopt : std::optional<qsizetype>(found.front().range().length);
            }
            const auto m = pcre.match(line);
            return m.hasMatch() ? std::optional<qsizetype>(m.capturedEnd()) : std::nullopt;
        };
        // Seeding inside the loop gives each reader the same 20000 lines.
        QRandomGenerator rng(13);
        for (int round = 0; round < 20000; ++round) {
            const QString line = randomListLine(rng);
            const std::optional<qsizetype> expected = reference(line);
            const auto item = MarkdownGrammar::readListItem(line, reader.shape);
            switch (reader.compare) {
            case ListReader::prefixEnd:
                ASSERT_EQ(item.has_value(), expected.has_value()) << line.toStdString();
                if (item) {
                    ASSERT_EQ(item->textStart, *expected) << line.toStdString();
                }
                break;
            case ListReader::wholeLine:
                // This pattern ends in "$", so it matches when nothing follows the prefix. "- [ ]
                // " has its text start at 6, which is its size, and matches; "- [ ] a" has size 7
                // and does not.
                ASSERT_EQ(item && item->textStart == line.size(), expected.has_value()) << line.toStdString();
                break;
            case ListReader::todoEnd:
                // The pattern demands a box while the reader also accepts plain items, so an item
                // without a box, such as "- milk", has to count as no match.
                ASSERT_EQ(item && item->box.has_value(), expected.has_value()) << line.toStdString();
                if (expected) {
                    ASSERT_EQ(item->textStart, *expected) << line.toStdString();
                }
                break;
            }
        }
    }
}

// A numbered line is one whose marker is a number ("\d+[.)]\s", as recipes tell steps from
// ingredients), and the written box is the one form the views and the reminders import accept.
TEST(GrammarScan, NumberedItemsAndWrittenBoxes)
{
    const IcuPattern numbered(uR"(^\d+[.)]\s)");
    QRandomGenerator rng(17);
    for (int round = 0; round < 20000; ++round) {
        const QString line = randomListLine(rng);
        const auto item = MarkdownGrammar::readListItem(line, MarkdownGrammar::recipeLine);
        // "12) a" is numbered. "- 12" is an item without a number, and "1.milk" is no item at all
        // because no white space follows the marker.
        ASSERT_EQ(item && item->numbered, !numbered.matches(line).isEmpty()) << line.toStdString();
    }
    struct Case
    {
        const char *line;
        // The answer is the character in the box itself, so "x" and "X" stay distinct; no value
        // means the box is not in the written form.
        std::optional<QChar> written;
        bool blockBullet;
    };
    // The written form is strict: a hyphen in the first column, one space, the box and another
    // space, so "- [ ]" with nothing after it fails. A block bullet needs just "-" or "*" in the
    // first column with a space after it, which is why "-  [ ] milk" passes that test and not the
    // other.
    const Case cases[] = {
        {"- [ ] milk", QChar(u' '), true},    {"- [x] milk", QChar(u'x'), true},   {"- [X] milk", QChar(u'X'), true},
        {"- [ ]milk", std::nullopt, true},    {"* [ ] milk", std::nullopt, true},  {"+ [ ] milk", std::nullopt, false},
        {" - [ ] milk", std::nullopt, false}, {"-  [ ] milk", std::nullopt, true}, {"- [y] milk", std::nullopt, true},
        {"- [ ]", std::nullopt, true},        {"-", std::nullopt, false},          {"1. milk", std::nullopt, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(MarkdownGrammar::writtenTodoAt(QString::fromUtf8(c.line)), c.written) << c.line;
        EXPECT_EQ(MarkdownGrammar::isBlockBullet(QString::fromUtf8(c.line)), c.blockBullet) << c.line;
    }
}
