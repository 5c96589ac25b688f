// The tag and marker grammars are defined by regular expressions; notes are read by hand-written
// scans. Random texts built from the characters the grammar cares about must read the same both ways.
#include <QRandomGenerator>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "notes/MarkdownGrammar.h"
#include "notes/NoteTask.h"
#include "notes/TagParser.h"
#include "notes/TextScan.h"
#include "platform/Clock.h"

#define ICU_WORD "\\p{Alphabetic}\\p{M}\\p{Nd}\\p{Pc}\\x{200C}\\x{200D}"
#define ICU_SPACE "\\t\\n\\f\\r\\p{Z}"

namespace {

QRegularExpression pattern(const QString &text)
{
    return QRegularExpression(text,
                              QRegularExpression::UseUnicodePropertiesOption | QRegularExpression::MultilineOption);
}

QList<TextRange> allRanges(const QRegularExpression &rx, const QString &text)
{
    QList<TextRange> ranges;
    auto it = rx.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        ranges.append({m.capturedStart(), m.capturedLength()});
    }
    return ranges;
}

bool intersectsAny(const TextRange &range, const QList<TextRange> &ranges)
{
    return std::any_of(ranges.begin(), ranges.end(), [&](const TextRange &r) { return range.intersects(r); });
}

TagParser::CodeRanges referenceCode(const QString &text)
{
    static const QRegularExpression fenced = pattern("(*ANY)^```[^\\n]*\\n?[\\s\\S]*?(?:^```[ \\t]*$|\\z)");
    static const QRegularExpression inlineCode = pattern("`[^`\\n]+`");
    TagParser::CodeRanges result;
    result.fenced = allRanges(fenced, text);
    for (const TextRange &r : allRanges(inlineCode, text))
        if (!intersectsAny(r, result.fenced))
            result.inlineSpans.append(r);
    return result;
}

QList<TagParser::Match> referenceTags(const QString &text)
{
    static const QRegularExpression multi
        = pattern("(*ANY)(?<![" ICU_WORD "#/&])#([^" ICU_SPACE "#](?:[^#\\n]*[^" ICU_SPACE "#\\\\])?)#(?=[" ICU_SPACE
                  "]|$|[.,;:!?)])");
    static const QRegularExpression single
        = pattern("(?<![" ICU_WORD "#/&])#([\\p{L}\\p{N}_\\-]+(?:/[\\p{L}\\p{N}_\\-]+)*)");
    static const QRegularExpression linkTarget = pattern("\\]\\([^)\\n]*\\)");
    auto normalize = [](const QString &name) {
        return name.toLower().split(QLatin1Char('/'), Qt::SkipEmptyParts).join(QLatin1Char('/'));
    };
    const TagParser::CodeRanges code = referenceCode(text);
    const QList<TextRange> excluded = code.fenced + code.inlineSpans + allRanges(linkTarget, text);
    QList<TagParser::Match> found;
    QList<TextRange> closed;
    for (auto it = multi.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        const TextRange range{m.capturedStart(), m.capturedLength()};
        if (intersectsAny(range, excluded))
            continue;
        closed.append(range);
        found.append({range, normalize(m.captured(1))});
    }
    for (auto it = single.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        const TextRange range{m.capturedStart(), m.capturedLength()};
        if (intersectsAny(range, excluded) || intersectsAny(range, closed))
            continue;
        const QString path = m.captured(1);
        const QList<uint> points = path.toUcs4();
        if (std::all_of(points.begin(), points.end(), [](uint c) { return QChar::isNumber(c); }))
            continue;
        found.append({range, normalize(path)});
    }
    std::sort(found.begin(), found.end(),
              [](const auto &a, const auto &b) { return a.range.location < b.range.location; });
    return found;
}

// The to-do as the marker pattern reads it, with the same date and rule readers.
NoteTask referenceTask(const QString &raw)
{
    static const QRegularExpression emphasis = pattern("\\*\\*|__|~~|==|`");
    static const QRegularExpression assignee = QRegularExpression(
        "(*ANY)^@([A-Za-z][" ICU_WORD ".-]*)(?=[" ICU_SPACE "]|$)", QRegularExpression::UseUnicodePropertiesOption);
    auto isBlank = [](QChar c) {
        return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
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
    for (auto it = NoteTask::markerRx().globalMatch(raw); it.hasNext();) {
        const auto m = it.next();
        stripped += QStringView(raw).mid(copied, m.capturedStart() - copied);
        copied = m.capturedEnd();
        if (m.hasCaptured(1)) {
            const QString word = m.captured(1);
            if (word == "today")
                t.isToday = true;
            else if (word == "evening")
                t.isEvening = true;
            else if (word == "someday")
                t.isSomeday = true;
            else
                pending = NoteTask::agentStateFromRaw(word);
            continue;
        }
        const QString word = m.captured(2);
        const QString argument = m.captured(3);
        if (word == "blocked" || word == "failed") {
            pending = NoteTask::agentStateFromRaw(word);
            const QStringView note = trimBlanks(argument);
            t.agentNote = note.isEmpty() ? std::nullopt : std::optional<QString>(note.toString());
        } else if (word == "every") {
            t.recurrence = Recurrence::parse(argument);
        } else {
            const auto date = NoteTask::parseDate(argument);
            (word == "when" ? t.when : word == "remind" ? t.remind : word == "snoozed" ? t.snoozedFrom : t.due) = date;
        }
    }
    stripped += QStringView(raw).mid(copied);
    t.key = trimBlanks(stripped).toString();
    t.text = t.key;
    t.text.remove(emphasis);
    t.agentState = pending;
    if (const auto m = assignee.match(t.key); m.hasMatch())
        t.assignee = m.captured(1);
    return t;
}

// Pieces that sit on the edges of the grammar: marks, separators, line ends, astral letters and
// symbols, numbers that are no digits, a lone surrogate.
QString randomText(QRandomGenerator &rng, int pieces)
{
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
        ASSERT_EQ(code.fenced, expected.fenced) << text.toStdString();
        ASSERT_EQ(code.inlineSpans, expected.inlineSpans) << text.toStdString();
        ASSERT_EQ(TagParser::matches(text), referenceTags(text)) << text.toStdString();
    }
}

TEST(GrammarScan, ToDoMarkersReadAsThePatternDoes)
{
    Clock::setTimeZone(QTimeZone("Europe/Berlin"));
    QRandomGenerator rng(11);
    for (int round = 0; round < 20000; ++round) {
        const QString raw = randomText(rng, 1 + rng.bounded(12));
        ASSERT_EQ(NoteTask(0, raw, false, 0), referenceTask(raw)) << raw.toStdString();
    }
    // Remembered dates follow a change of zone.
    const QString raw = "x @remind(2025-03-01 09:30)";
    const QDateTime berlin = *NoteTask(0, raw, false, 0).remind;
    Clock::setTimeZone(QTimeZone("Asia/Tokyo"));
    EXPECT_EQ(NoteTask(0, raw, false, 0).remind, referenceTask(raw).remind);
    EXPECT_NE(NoteTask(0, raw, false, 0).remind, berlin);
    Clock::reset();
}

TEST(GrammarScan, ToDoLinesReadAsThePatternDoes)
{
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
        ASSERT_EQ(todo.has_value(), m.hasMatch()) << line.toStdString();
        if (!todo)
            continue;
        ASSERT_EQ(todo->indent, m.capturedLength(1)) << line.toStdString();
        ASSERT_EQ(todo->markAt(), m.capturedStart(3)) << line.toStdString();
        ASSERT_EQ(todo->end(), m.capturedEnd(0)) << line.toStdString();
        ASSERT_EQ(todo->done(), m.captured(3) != QLatin1String(" ")) << line.toStdString();
    }
}

TEST(GrammarScan, CharacterAndNeedleSearchesFindWhatTheLibraryFinds)
{
    QRandomGenerator rng(3);
    const QString alphabet = QStringLiteral("[]()`#ab\n");
    const QStringList needles = {"[", "[[", "](", "```", "]]"};
    for (int round = 0; round < 3000; ++round) {
        QString text;
        const int length = rng.bounded(40);
        for (int i = 0; i < length; ++i)
            text += alphabet[rng.bounded(int(alphabet.size()))];
        for (const QString &needle : needles)
            for (qsizetype from = 0; from <= text.size() + 1; ++from)
                ASSERT_EQ(TextScan::indexOf(text, QStringView(needle), from), QStringView(text).indexOf(needle, from))
                    << text.toStdString() << " " << needle.toStdString() << " " << from;
        ASSERT_EQ(TextScan::indexOf(text, u'`', 3), text.indexOf(u'`', 3)) << text.toStdString();
    }
}
