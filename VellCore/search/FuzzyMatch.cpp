#include "search/FuzzyMatch.h"

#include <cstring>

#include "platform/TextCase.h"

#include <QTextBoundaryFinder>
#include <algorithm>

#include "notes/Note.h"
#include "search/FoldedNames.h"
#include <vector>

namespace {

char32_t firstCodePoint(QStringView s)
{
    if (s.isEmpty())
        return 0;
    if (s.size() > 1 && s[0].isHighSurrogate() && s[1].isLowSurrogate())
        return QChar::surrogateToUcs4(s[0], s[1]);
    return s[0].unicode();
}

// A folded text seen as user-perceived characters. Texts without surrogates, marks or joiners
// (nearly every title) are taken one code unit per character without asking the boundary finder.
class Chars
{
public:
    explicit Chars(const QString &text) : m_text(text)
    {
        bool simple = true;
        for (QChar c : text) {
            const ushort u = c.unicode();
            if (u < 0x300)
                continue;
            if (c.isSurrogate() || c.isMark() || u == 0x200D || (u >= 0x1100 && u <= 0x11FF)
                || (u >= 0xFE00 && u <= 0xFE0F)) {
                simple = false;
                break;
            }
        }
        if (simple)
            return;
        m_complex = true;
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
        qsizetype start = 0;
        for (qsizetype end = finder.toNextBoundary(); end != -1; end = finder.toNextBoundary()) {
            if (end > start)
                m_units.push_back(QStringView(m_text).mid(start, end - start));
            start = end;
        }
    }
    qsizetype size() const { return m_complex ? qsizetype(m_units.size()) : m_text.size(); }
    QStringView at(qsizetype i) const { return m_complex ? m_units[size_t(i)] : QStringView(m_text).mid(i, 1); }
    bool equal(qsizetype i, const Chars &other, qsizetype j) const
    {
        if (!m_complex && !other.m_complex)
            return m_text[i] == other.m_text[j];
        return at(i) == other.at(j);
    }

private:
    const QString &m_text;
    bool m_complex = false;
    std::vector<QStringView> m_units;
};

inline ushort lowerAscii(ushort u)
{
    return (u >= 'A' && u <= 'Z') ? u + 32 : u;
}

bool isAsciiAlnum(ushort u)
{
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9');
}

// Where the unit `u` is in `text` from `from` on (-1: nowhere). Most names are a few dozen units,
// where a call into the library's vectorised search for every letter of every name costs more
// than it saves: those are read here; only a longer text goes to the library.
qsizetype findUnit(QStringView text, QChar u, qsizetype from)
{
    constexpr qsizetype shortText = 48;
    const qsizetype m = text.size();
    if (m - from > shortText)
        return text.indexOf(u, from);
    const QChar *cs = text.data();
    for (qsizetype i = from; i < m; ++i)
        if (cs[i] == u)
            return i;
    return -1;
}

// The same rules as the general path, for the common case of ASCII on both sides: the candidate
// is lower-cased while it is read instead of being folded into a new string. A candidate folded
// beforehand (`lowered`) is already in lower case, so its occurrences are found by comparing code
// units (findUnit).
std::optional<FuzzyMatch::Tier> asciiTier(QStringView q, QStringView c, bool lowered = false)
{
    using Tier = FuzzyMatch::Tier;
    const qsizetype n = q.size(), m = c.size();
    const QChar *qs = q.data();
    const QChar *cs = c.data();
    bool found = false;
    if (lowered && n > 0) {
        for (qsizetype s = FuzzyMatch::findUnits(c, q, 0); s >= 0; s = FuzzyMatch::findUnits(c, q, s + 1)) {
            if (s == 0)
                return Tier::prefix;
            if (!isAsciiAlnum(cs[s - 1].unicode()))
                return Tier::wordStart;
            found = true;
        }
    } else {
        for (qsizetype s = 0; s + n <= m; ++s) {
            qsizetype k = 0;
            while (k < n && lowerAscii(cs[s + k].unicode()) == qs[k].unicode())
                ++k;
            if (k < n)
                continue;
            if (s == 0)
                return Tier::prefix;
            if (!isAsciiAlnum(cs[s - 1].unicode()))
                return Tier::wordStart;
            found = true;
        }
    }
    if (found)
        return Tier::substring;
    qsizetype pos = 0, first = -1, last = -1, count = 0;
    for (qsizetype k = 0; k < n; ++k) {
        const ushort u = qs[k].unicode();
        if (u == ' ' || (u >= 9 && u <= 13))
            continue;
        ++count;
        if (lowered) {
            pos = findUnit(c, qs[k], pos);
            if (pos < 0)
                return std::nullopt;
        } else {
            while (pos < m && lowerAscii(cs[pos].unicode()) != u)
                ++pos;
        }
        if (pos >= m)
            return std::nullopt;
        if (first < 0)
            first = pos;
        last = pos++;
    }
    if (count == 0)
        return Tier::subsequence;
    if (last - first + 1 > 2 * count + 2)
        return std::nullopt;
    return Tier::subsequence;
}

} // namespace

bool FuzzyMatch::isAscii(QStringView text)
{
    return Note::isAscii(text);
}

std::optional<FuzzyMatch::Tier> FuzzyMatch::tierPrepared(const QString &foldedQuery, bool asciiQuery,
                                                         const QString &foldedCandidate, bool asciiCandidate)
{
    if (foldedQuery.isEmpty())
        return Tier::prefix;
    // Folding an ASCII text only lowers its letters, which the ASCII path does as it reads.
    if (asciiQuery && asciiCandidate)
        return asciiTier(foldedQuery, foldedCandidate, true);
    return tierFolded(foldedQuery, foldedCandidate);
}

std::optional<FuzzyMatch::Tier> FuzzyMatch::tierPrepared(const QString &foldedQuery, bool asciiQuery,
                                                         QStringView foldedCandidate, bool asciiCandidate)
{
    if (foldedQuery.isEmpty())
        return Tier::prefix;
    if (asciiQuery && asciiCandidate)
        return asciiTier(foldedQuery, foldedCandidate, true);
    // The general path reads the characters where they lie, without copying them out.
    return tierFolded(foldedQuery, QString::fromRawData(foldedCandidate.data(), foldedCandidate.size()));
}

qsizetype FuzzyMatch::findUnits(QStringView text, QStringView word, qsizetype from)
{
    if (word.isEmpty())
        return from <= text.size() ? from : -1;
    const QChar first = word.front();
    const QChar *units = text.data();
    const size_t rest = size_t(word.size() - 1) * sizeof(QChar);
    const qsizetype lastStart = text.size() - word.size();
    // The first letter is looked for by the library's search, which reads many units at once;
    // most names hold it once or not at all.
    for (qsizetype i = std::max<qsizetype>(from, 0); i <= lastStart; ++i) {
        i = findUnit(text, first, i);
        if (i < 0 || i > lastStart)
            return -1;
        if (std::memcmp(units + i + 1, word.data() + 1, rest) == 0)
            return i;
    }
    return -1;
}

QString FuzzyMatch::fold(const QString &text)
{
    return Note::searchFold(text);
}

QString FuzzyMatch::trimmed(const QString &text)
{
    auto blank = [](QChar c) {
        return c == u'\t' || c.category() == QChar::Separator_Space;
    };
    qsizetype start = 0, end = text.size();
    while (start < end && blank(text[start]))
        ++start;
    while (end > start && blank(text[end - 1]))
        --end;
    return (start == 0 && end == text.size()) ? text : text.mid(start, end - start);
}

std::optional<FuzzyMatch::Tier> FuzzyMatch::tier(const QString &query, const QString &candidate)
{
    if (query.isEmpty())
        return Tier::prefix;
    if (isAscii(query) && isAscii(candidate))
        return asciiTier(query, candidate);
    return tierFolded(query, fold(candidate));
}

std::optional<FuzzyMatch::Tier> FuzzyMatch::tierFolded(const QString &rawQuery, const QString &folded)
{
    if (rawQuery.isEmpty())
        return Tier::prefix;
    // Canonically equivalent texts compare equal.
    const QString query = isAscii(rawQuery) ? rawQuery : rawQuery.normalized(QString::NormalizationForm_C);
    if (folded.startsWith(query)) {
        // Only a match that ends on a character boundary counts; the rare other case falls through.
        if (folded.size() == query.size() || isAscii(folded))
            return Tier::prefix;
    }
    const Chars c(folded);
    const Chars q(query);
    const qsizetype n = q.size(), m = c.size();
    if (n <= m) {
        bool found = false;
        for (qsizetype s = 0; s + n <= m; ++s) {
            qsizetype k = 0;
            while (k < n && c.equal(s + k, q, k))
                ++k;
            if (k < n)
                continue;
            if (s == 0)
                return Tier::prefix;
            if (!QChar::isLetterOrNumber(firstCodePoint(c.at(s - 1))))
                return Tier::wordStart;
            found = true;
        }
        if (found)
            return Tier::substring;
    }
    qsizetype pos = 0, first = -1, last = -1, count = 0;
    for (qsizetype k = 0; k < n; ++k) {
        if (QChar::isSpace(firstCodePoint(q.at(k))))
            continue;
        ++count;
        while (pos < m && !c.equal(pos, q, k))
            ++pos;
        if (pos >= m)
            return std::nullopt;
        if (first < 0)
            first = pos;
        last = pos;
        ++pos;
    }
    if (count == 0)
        return Tier::subsequence;
    if (last - first + 1 > 2 * count + 2)
        return std::nullopt;
    return Tier::subsequence;
}

bool FuzzyMatch::isStrongMatch(const QString &query, const QString &candidate)
{
    const auto t = tier(fold(trimmed(query)), candidate);
    return t && *t != Tier::subsequence;
}

QList<Note> FuzzyMatch::rank(const QList<Note> &notes, const QString &query, int limit)
{
    FoldedNames names;
    return rank(
        notes, [](const Note &) { return true; }, query, limit, names);
}

QList<Note> FuzzyMatch::rank(const QList<Note> &notes, const std::function<bool(const Note &)> &keep,
                             const QString &query, int limit, FoldedNames &names)
{
    const QString q = fold(trimmed(query));
    const bool asciiQuery = isAscii(q);
    std::vector<Found> kept;
    for (qsizetype i = 0; i < notes.size(); ++i) {
        const Note &note = notes[i];
        if (keep(note))
            if (const auto best = names.titleOrFileTier(note, q, asciiQuery, i))
                kept.push_back(Found{int(*best), i, &note});
    }
    const size_t wanted = keepBest(kept, limit, true);
    QList<Note> out;
    out.reserve(qsizetype(wanted));
    for (size_t i = 0; i < wanted; ++i)
        out << *kept[i].note;
    return out;
}

size_t FuzzyMatch::keepBest(std::vector<Found> &found, int limit, bool newestFirst)
{
    // Dates compared as numbers, each made once: comparing the dates themselves was most of
    // ranking a large library.
    if (newestFirst)
        for (Found &f : found)
            if (f.order == unknownOrder)
                f.order = orderOf(f.note->modified());
    const auto before = [newestFirst](const Found &a, const Found &b) {
        if (a.tier != b.tier)
            return a.tier > b.tier;
        if (newestFirst && a.order != b.order)
            return a.order > b.order;
        return a.at < b.at;
    };
    const size_t wanted = std::min(found.size(), size_t(std::max(limit, 0)));
    std::partial_sort(found.begin(), found.begin() + qsizetype(wanted), found.end(), before);
    return wanted;
}
