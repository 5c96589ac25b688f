#include "notes/TagParser.h"
#include "notes/MarkdownGrammar.h"
#include "notes/TextScan.h"
#include "platform/TextCase.h"
#include "platform/UnicodeClass.h"

#include <QSet>
#include <QVarLengthArray>
#include <algorithm>

// Notes are scanned by hand: the grammar's ICU patterns define the tags, and the scans give the
// same answers without a match object per candidate. Beyond ASCII the scans read ICU's own
// character tables, the ones the patterns are defined by.

namespace {

// The line ends "^" and "$" know.
bool isLineEnd(char16_t c)
{
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool isLineStart(QStringView s, qsizetype pos)
{
    return pos == 0 || isLineEnd(s[pos - 1].unicode());
}

// A "#" at `hash` may start a tag unless a word character, "#", "/" or "&" comes right before it.
bool mayStartTag(QStringView s, qsizetype hash)
{
    if (hash == 0)
        return true;
    const char32_t c = UnicodeClass::codePointBefore(s, hash);
    return !UnicodeClass::isWord(c) && c != u'#' && c != u'/' && c != u'&';
}

// "```" at a line start, up to the first closing "```" line after the opening line, or to the end.
QList<TextRange> fencedRangesOf(QStringView s)
{
    QList<TextRange> ranges;
    const qsizetype n = s.size();
    auto nextMarks = [&](qsizetype from) {
        qsizetype at = TextScan::indexOf(s, MarkdownGrammar::codeFence, from);
        while (at >= 0 && !isLineStart(s, at))
            at = TextScan::indexOf(s, MarkdownGrammar::codeFence, at + 1);
        return at;
    };
    qsizetype from = 0;
    for (;;) {
        const qsizetype open = nextMarks(from);
        if (open < 0)
            break;
        // The opening line reaches to the first line feed: other line ends don't close it.
        const qsizetype feed = TextScan::indexOf(s, u'\n', open + 3);
        qsizetype end = n;
        for (qsizetype close = feed < 0 ? -1 : nextMarks(feed + 1); close >= 0; close = nextMarks(close + 1)) {
            qsizetype after = close + 3;
            while (after < n && (s[after] == u' ' || s[after] == u'\t'))
                ++after;
            if (after == n || isLineEnd(s[after].unicode())) {
                end = after;
                break;
            }
        }
        ranges.append({open, end - open});
        if (end == n)
            break;
        from = end;
    }
    return ranges;
}

// From `open` to the first `close` before a line feed, with at least `least` characters between.
// Each attempt that fails starts again one character later.
template<typename Ranges>
void delimitedSpans(QStringView s, QStringView open, char16_t close, qsizetype least, Ranges &ranges)
{
    const qsizetype n = s.size();
    for (qsizetype from = 0;;) {
        const qsizetype start = TextScan::indexOf(s, open, from);
        if (start < 0)
            break;
        qsizetype end = start + open.size();
        while (end < n && s[end] != close && s[end] != u'\n')
            ++end;
        if (end < n && s[end] == close && end - start - open.size() >= least) {
            ranges.append({start, end + 1 - start});
            from = end + 1;
        } else {
            from = start + 1;
        }
    }
}

// The "[[" and title of every wiki link ("[[title]]", "[[title|shown]]"), left to right: a try that
// fails starts again one character later.
template<typename Ranges>
void wikiTargets(QStringView s, Ranges &ranges)
{
    const qsizetype n = s.size();
    auto isTitle = [](QChar c) {
        return c != u'[' && c != u']' && c != u'|' && c != u'\n';
    };
    for (qsizetype from = 0;;) {
        const qsizetype start = TextScan::indexOf(s, u"[[", from);
        if (start < 0)
            break;
        qsizetype end = start + 2;
        while (end < n && isTitle(s[end]))
            ++end;
        qsizetype close = end;
        if (close < n && s[close] == u'|') {
            qsizetype shown = close + 1;
            while (shown < n && s[shown] != u'[' && s[shown] != u']' && s[shown] != u'\n')
                ++shown;
            close = shown > close + 1 ? shown : -1;
        }
        if (end > start + 2 && close >= 0 && close + 1 < n && s[close] == u']' && s[close + 1] == u']') {
            ranges.append({start, end - start});
            from = end;
        } else {
            from = start + 1;
        }
    }
}

// Answers whether a range meets any of a set in logarithmic time: a long note can hold tens of
// thousands of links and code spans, and every candidate tag asks.
class RangeIndex
{
public:
    template<typename Ranges>
    explicit RangeIndex(const Ranges &ranges)
    {
        for (const TextRange &r : ranges)
            if (r.length > 0)
                m_ranges.append(r);
        std::sort(m_ranges.begin(), m_ranges.end(),
                  [](const TextRange &a, const TextRange &b) { return a.location < b.location; });
        m_reach.resize(m_ranges.size());
        qsizetype reach = 0;
        for (qsizetype i = 0; i < m_ranges.size(); ++i)
            m_reach[i] = reach = qMax(reach, m_ranges[i].end());
    }

    // Ranges that only touch do not meet, as for TextRange::intersects.
    bool meets(const TextRange &range) const
    {
        if (range.length <= 0)
            return false;
        // Of the ranges that start before `range` ends, one meets it if any reaches past its start.
        const auto startsBefore = std::lower_bound(m_ranges.begin(), m_ranges.end(), range.end(),
                                                   [](const TextRange &r, qsizetype end) { return r.location < end; });
        const qsizetype count = startsBefore - m_ranges.begin();
        return count > 0 && m_reach[count - 1] > range.location;
    }

private:
    QVarLengthArray<TextRange, 32> m_ranges;
    QVarLengthArray<qsizetype, 32> m_reach; // the furthest end among the first i + 1 ranges
};

bool allNumbers(QStringView text)
{
    for (qsizetype i = 0, length = 1; i < text.size(); i += length)
        if (!UnicodeClass::isNumber(UnicodeClass::codePointAt(text, i, &length)))
            return false;
    return true;
}

// A closed tag at its "#": the name runs to the next "#" on the line, neither starts nor ends with
// a space (nor ends with "\"), and the closing "#" stands before a space, a line end or punctuation.
// Gives the end of the tag, or -1.
qsizetype closedTagEnd(QStringView s, qsizetype hash)
{
    const qsizetype n = s.size();
    const qsizetype first = hash + 1;
    if (first >= n || s[first] == u'#' || TextScan::isGrammarSpace(s[first].unicode()))
        return -1;
    qsizetype close = first + 1;
    while (close < n && s[close] != u'#' && s[close] != u'\n')
        ++close;
    if (close >= n || s[close] != u'#')
        return -1;
    const bool oneCharacter
        = close == first + 1 || (close == first + 2 && s[first].isHighSurrogate() && s[first + 1].isLowSurrogate());
    if (!oneCharacter) {
        const char16_t last = s[close - 1].unicode();
        if (TextScan::isGrammarSpace(last) || last == u'\\')
            return -1;
    }
    const qsizetype after = close + 1;
    if (after < n) {
        const char16_t c = s[after].unicode();
        if (!TextScan::isGrammarSpace(c) && !isLineEnd(c) && c != u'.' && c != u',' && c != u';' && c != u':'
            && c != u'!' && c != u'?' && c != u')')
            return -1;
    }
    return after;
}

// An open tag's name at its "#": runs of letters, numbers, "_" and "-" joined by single "/".
// Gives the name's range, empty when there is none.
TextRange openTagName(QStringView s, qsizetype hash)
{
    const qsizetype n = s.size();
    qsizetype length = 1;
    auto nameCharacterAt = [&](qsizetype pos) {
        if (pos >= n)
            return false;
        const char32_t c = UnicodeClass::codePointAt(s, pos, &length);
        return c == u'_' || c == u'-' || UnicodeClass::isLetterOrNumber(c);
    };
    qsizetype end = hash + 1;
    while (nameCharacterAt(end))
        end += length;
    if (end == hash + 1)
        return {hash + 1, 0};
    // A "/" is taken only before a name character.
    while (end < n && s[end] == u'/' && nameCharacterAt(end + 1)) {
        end += 1 + length;
        while (nameCharacterAt(end))
            end += length;
    }
    return {hash + 1, end - (hash + 1)};
}

QString lowerAscii(QStringView name)
{
    QString out(name.size(), Qt::Uninitialized);
    char16_t *d = reinterpret_cast<char16_t *>(out.data());
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t c = name[i].unicode();
        d[i] = c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
    }
    return out;
}

QString normalized(QStringView name)
{
    // ASCII with no empty "/" segment only needs lower-casing.
    bool simple = !name.isEmpty() && name.front() != u'/' && name.back() != u'/';
    for (qsizetype i = 0; simple && i < name.size(); ++i)
        simple = name[i].unicode() < 0x80 && !(name[i] == u'/' && name[i - 1] == u'/');
    if (simple)
        return lowerAscii(name);
    return TextCase::lower(name.toString()).split(QLatin1Char('/'), Qt::SkipEmptyParts).join(QLatin1Char('/'));
}

} // namespace

namespace {

// The code ranges of a text known to be valid.
TagParser::CodeRanges codeRangesOf(QStringView text)
{
    TagParser::CodeRanges result;
    if (!text.contains(QLatin1Char('`')))
        return result;
    result.fenced = fencedRangesOf(text);
    QVarLengthArray<TextRange, 32> spans;
    delimitedSpans(text, u"`", u'`', 1, spans);
    const RangeIndex fenced(result.fenced);
    for (const TextRange &r : spans)
        if (!fenced.meets(r))
            result.inlineSpans.append(r);
    return result;
}

} // namespace

TagParser::CodeRanges TagParser::codeRanges(const QString &text)
{
    return codeRangesOf(text);
}

QList<TextRange> TagParser::fencedRanges(QStringView text)
{
    return fencedRangesOf(text);
}

QList<TagParser::Match> TagParser::matches(const QString &text, const std::optional<QList<TextRange>> &code)
{
    QList<Match> found;
    if (!text.contains(QLatin1Char('#')))
        return found;

    QVarLengthArray<TextRange, 32> excluded;
    if (code) {
        excluded.append(code->constData(), code->size());
    } else {
        const CodeRanges ranges = codeRangesOf(text);
        excluded.append(ranges.fenced.constData(), ranges.fenced.size());
        excluded.append(ranges.inlineSpans.constData(), ranges.inlineSpans.size());
    }
    delimitedSpans(text, u"](", u')', 0, excluded);
    wikiTargets(text, excluded);
    const RangeIndex excludedIndex(excluded);

    const QStringView s(text);
    QVarLengthArray<qsizetype, 64> starts; // each "#" that may start a tag
    for (qsizetype hash = TextScan::indexOf(s, u'#'); hash >= 0; hash = TextScan::indexOf(s, u'#', hash + 1))
        if (mayStartTag(s, hash))
            starts.append(hash);

    // Closed tags first: a closed tag's text is no open tag. Each search goes on after the last tag.
    QVarLengthArray<TextRange, 16> closed;
    found.reserve(starts.size());
    qsizetype from = 0;
    for (const qsizetype hash : starts) {
        if (hash < from)
            continue;
        const qsizetype end = closedTagEnd(s, hash);
        if (end < 0)
            continue;
        from = end;
        const TextRange range{hash, end - hash};
        if (excludedIndex.meets(range))
            continue;
        closed.append(range);
        found.append({range, normalized(s.mid(hash + 1, end - hash - 2))});
    }

    const RangeIndex closedIndex(closed);
    from = 0;
    for (const qsizetype hash : starts) {
        if (hash < from)
            continue;
        const TextRange name = openTagName(s, hash);
        if (name.length == 0)
            continue;
        from = name.end();
        const TextRange range{hash, name.end() - hash};
        if (excludedIndex.meets(range) || closedIndex.meets(range))
            continue;
        const QStringView path = s.mid(name.location, name.length);
        if (allNumbers(path))
            continue;
        found.append({range, normalized(path)});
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
        const bool ascii = std::all_of(m.name.cbegin(), m.name.cend(), [](QChar c) { return c.unicode() < 0x80; });
        const QString canonical = ascii ? m.name : m.name.normalized(QString::NormalizationForm_C);
        if (seen.contains(canonical))
            continue;
        seen.insert(canonical);
        names.append(m.name);
    }
    return names;
}

QString TagParser::normalize(const QString &name)
{
    return normalized(name);
}

QString TagParser::literal(const QString &name)
{
    QString result = QLatin1Char('#') + name;
    if (name.contains(QLatin1Char(' ')))
        result += QLatin1Char('#');
    return result;
}
