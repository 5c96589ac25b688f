#include "TagParser.h"
#include "platform/Pattern.h"

#include <QRegularExpression>
#include <QSet>

// PCRE's \w and \s differ from the ICU classes the grammar is defined with (marks, "½", U+0085),
// so the patterns spell the ICU classes out. (*ANY) gives "^" and "$" ICU's set of line ends.
#define VELL_ICU_WORD "\\p{Alphabetic}\\p{M}\\p{Nd}\\p{Pc}\\x{200C}\\x{200D}"
#define VELL_ICU_SPACE "\\t\\n\\f\\r\\p{Z}"

namespace {

QRegularExpression compile(const QString &pattern)
{
    return compilePattern(pattern, QRegularExpression::MultilineOption);
}

const QRegularExpression &fencedRx()
{
    thread_local const QRegularExpression rx
        = compile(QStringLiteral("(*ANY)^```[^\\n]*\\n?[\\s\\S]*?(?:^```[ \\t]*$|\\z)"));
    return rx;
}

const QRegularExpression &inlineCodeRx()
{
    thread_local const QRegularExpression rx = compile(QStringLiteral("`[^`\\n]+`"));
    return rx;
}

const QRegularExpression &multiWordRx()
{
    thread_local const QRegularExpression rx
        = compile(QStringLiteral("(*ANY)(?<![" VELL_ICU_WORD "#/&])#([^" VELL_ICU_SPACE "#](?:[^#\\n]*[^" VELL_ICU_SPACE
                                 "#\\\\])?)#(?=[" VELL_ICU_SPACE "]|$|[.,;:!?)])"));
    return rx;
}

const QRegularExpression &singleRx()
{
    thread_local const QRegularExpression rx
        = compile(QStringLiteral("(?<![" VELL_ICU_WORD "#/&])#([\\p{L}\\p{N}_\\-]+(?:/[\\p{L}\\p{N}_\\-]+)*)"));
    return rx;
}

const QRegularExpression &linkTargetRx()
{
    thread_local const QRegularExpression rx = compile(QStringLiteral("\\]\\([^)\\n]*\\)"));
    return rx;
}

TextRange rangeOf(const QRegularExpressionMatch &m, int group = 0)
{
    return {m.capturedStart(group), m.capturedLength(group)};
}

QList<TextRange> allRanges(const QRegularExpression &rx, const QString &text)
{
    QList<TextRange> ranges;
    auto it = rx.globalMatch(text);
    while (it.hasNext())
        ranges.append(rangeOf(it.next()));
    return ranges;
}

bool intersectsAny(const TextRange &range, const QList<TextRange> &ranges)
{
    for (const TextRange &r : ranges)
        if (range.intersects(r))
            return true;
    return false;
}

bool allNumbers(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            ++i;
        }
        if (!QChar::isNumber(c))
            return false;
    }
    return true;
}

} // namespace

TagParser::CodeRanges TagParser::codeRanges(const QString &text)
{
    CodeRanges result;
    if (!text.contains(QLatin1Char('`')))
        return result;
    result.fenced = allRanges(fencedRx(), text);
    for (const TextRange &r : allRanges(inlineCodeRx(), text))
        if (!intersectsAny(r, result.fenced))
            result.inlineSpans.append(r);
    return result;
}

QList<TagParser::Match> TagParser::matches(const QString &text, const std::optional<QList<TextRange>> &code)
{
    QList<Match> found;
    if (!text.contains(QLatin1Char('#')))
        return found;

    QList<TextRange> excluded;
    if (code) {
        excluded = *code;
    } else {
        const CodeRanges ranges = codeRanges(text);
        excluded = ranges.fenced + ranges.inlineSpans;
    }
    if (text.contains(QLatin1String("](")))
        excluded += allRanges(linkTargetRx(), text);

    QList<TextRange> closed;
    auto multi = multiWordRx().globalMatch(text);
    while (multi.hasNext()) {
        const auto m = multi.next();
        const TextRange range = rangeOf(m);
        if (intersectsAny(range, excluded))
            continue;
        closed.append(range);
        found.append({range, normalize(m.captured(1))});
    }

    auto single = singleRx().globalMatch(text);
    while (single.hasNext()) {
        const auto m = single.next();
        const TextRange range = rangeOf(m);
        if (intersectsAny(range, excluded) || intersectsAny(range, closed))
            continue;
        const QStringView path = m.capturedView(1);
        if (allNumbers(path))
            continue;
        found.append({range, normalize(path.toString())});
    }

    std::sort(found.begin(), found.end(),
              [](const Match &a, const Match &b) { return a.range.location < b.range.location; });
    return found;
}

QStringList TagParser::tags(const QString &text)
{
    QStringList names;
    if (!text.contains(QLatin1Char('#')))
        return names;
    QSet<QString> seen;
    for (const Match &m : matches(text)) {
        const QString canonical = m.name.normalized(QString::NormalizationForm_C);
        if (seen.contains(canonical))
            continue;
        seen.insert(canonical);
        names.append(m.name);
    }
    return names;
}

QString TagParser::normalize(const QString &name)
{
    return name.toLower().split(QLatin1Char('/'), Qt::SkipEmptyParts).join(QLatin1Char('/'));
}

QString TagParser::literal(const QString &name)
{
    QString result = QLatin1Char('#') + name;
    if (name.contains(QLatin1Char(' ')))
        result += QLatin1Char('#');
    return result;
}
