/*
 * Pairs the lines of the base with those of both sides and settles the stretches between the lines
 * that all three share. merge() gives none as soon as both sides changed a stretch differently,
 * while reconcile() tries merge() first and then repeats the walk with resolveClash(), which goes
 * down to words before it keeps both versions. walk() serves lines and words alike; the callback
 * for a clash is what differs. Comparison uses canonical forms, but the output is put together
 * from the texts' own spellings.
 */
#include "TextMerge.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <functional>
#include <vector>

#include "platform/Canonical.h"
#include "platform/LineDiff.h"

namespace {

// The ends x1 and y1 are exclusive. Two empty ranges are equal, which is how walk() sees that a
// side inserted nothing.
bool samePart(const std::vector<int> &x, int x0, int x1, const std::vector<int> &y, int y0, int y1)
{
    if (x1 - x0 != y1 - y0)
        return false;
    for (int k = 0; k < x1 - x0; ++k) {
        if (x[size_t(x0 + k)] != y[size_t(y0 + k)])
            return false;
    }
    return true;
}

} // namespace

QStringList TextMerge::lines(const QString &text)
{
    QStringList out;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\n') {
            out.append(text.mid(start, i + 1 - start));
            start = i + 1;
        }
    }
    // A last line without a break is kept as it is. "a\nb" gives "a\n" and "b", while "a\n" gives
    // one line and an empty text gives none.
    if (start < text.size())
        out.append(text.mid(start));
    return out;
}

// ---- Keeping both sides ----

namespace {

// Regions longer than this (in user-perceived characters) are not merged word by word.
constexpr qsizetype wordMergeLimit = 3999;

qsizetype graphemeCount(const QString &text)
{
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    // The finder starts at 0, so each boundary after that ends one character; past the last it
    // gives -1.
    while (graphemes.toNextBoundary() >= 0)
        ++count;
    return count;
}

bool withinLimit(const QString &text)
{
    // Every character is at least one code unit: short texts need no counting.
    return text.size() <= wordMergeLimit || graphemeCount(text) <= wordMergeLimit;
}

// Runs of letters and digits are one token each; every other character is a token of its own.
QStringList words(const QString &text)
{
    // "2 eggs!" gives "2", " ", "eggs" and "!". Nothing is dropped, so joining the tokens restores
    // the text.
    QStringList out;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    qsizetype runStart = -1;
    // Judges a grapheme by its first code point, so a letter with a combining accent after it
    // still belongs to a word. A surrogate pair is put together first, as neither half is a letter
    // by itself.
    auto isWordy = [&text](qsizetype at) {
        const char32_t c = QChar::isHighSurrogate(text[at].unicode()) && at + 1 < text.size()
            ? QChar::surrogateToUcs4(text[at], text[at + 1])
            : char32_t(text[at].unicode());
        return QChar::isLetter(c) || QChar::isNumber(c);
    };
    while (graphemes.toNextBoundary() >= 0) {
        const qsizetype end = graphemes.position();
        if (isWordy(start)) {
            if (runStart < 0)
                runStart = start;
        } else {
            // The run has to go out before the character that ended it, or the tokens would change
            // order.
            if (runStart >= 0) {
                out.append(text.mid(runStart, start - runStart));
                runStart = -1;
            }
            out.append(text.mid(start, end - start));
        }
        start = end;
    }
    if (runStart >= 0)
        out.append(text.mid(runStart));
    return out;
}

bool sameElement(const QString &a, const QString &b)
{
    return a == b || canonicalText(a) == canonicalText(b);
}

bool contains(const QStringList &list, const QString &element)
{
    return std::any_of(list.cbegin(), list.cend(), [&](const QString &x) { return sameElement(x, element); });
}

// Keeps a line added after the list from running on in its last line. An empty list stays empty,
// so no blank line arises.
QStringList endingWithLineBreak(QStringList lines)
{
    if (!lines.isEmpty() && !lines.last().endsWith(u'\n'))
        lines.last() += u'\n';
    return lines;
}

// A clashing region: its base, local and remote parts. Gives what goes into the output.
using Clash = std::function<QStringList(const QStringList &b, const QStringList &l, const QStringList &r)>;

// The three-way walk over lists of lines or tokens.
QStringList walk(const QStringList &base, const QStringList &local, const QStringList &remote, const Clash &clash)
{
    // One interner numbers all three lists, so an id means the same line in each and samePart()
    // can compare ids across them.
    LineDiff::Interner interner;
    const auto ids = [&interner](const QStringList &list) {
        std::vector<int> out;
        out.reserve(size_t(list.size()));
        for (const QString &x : list)
            out.push_back(interner.id(canonicalText(x)));
        return out;
    };
    const std::vector<int> B = ids(base), L = ids(local), R = ids(remote);
    const std::vector<int> toL = LineDiff::matches(B, L), toR = LineDiff::matches(B, R);
    QStringList out;
    const int nb = int(B.size()), nl = int(L.size()), nr = int(R.size());
    int pb = 0, pl = 0, pr = 0;
    while (!(pb == nb && pl == nl && pr == nr)) {
        // Finds the next base element matched on both sides, the anchor. Without one, the region
        // runs to the end of all three lists.
        int k = pb;
        while (k < nb && (toL[size_t(k)] < 0 || toR[size_t(k)] < 0))
            ++k;
        const int kl = k < nb ? toL[size_t(k)] : nl;
        const int kr = k < nb ? toR[size_t(k)] : nr;
        // Nothing is left before the anchor, so it is copied in the base's spelling. k is below nb
        // here: with k == nb the loop would have ended already.
        if (k == pb && kl == pl && kr == pr) {
            out.append(base[k]);
            ++pb;
            ++pl;
            ++pr;
            continue;
        }
        // A side equal to the base made no change, so the other side's part is taken, even if that
        // is empty (a deletion). If both made the same change, it goes in once, from local.
        if (samePart(L, pl, kl, B, pb, k))
            out += remote.mid(pr, kr - pr);
        else if (samePart(R, pr, kr, B, pb, k) || samePart(L, pl, kl, R, pr, kr))
            out += local.mid(pl, kl - pl);
        else
            out += clash(base.mid(pb, k - pb), local.mid(pl, kl - pl), remote.mid(pr, kr - pr));
        // Moves up to the anchor without using it up; the next round copies it.
        pb = k;
        pl = kl;
        pr = kr;
    }
    return out;
}

bool isPrefix(const QStringList &shorter, const QStringList &longer)
{
    if (shorter.size() > longer.size())
        return false;
    for (qsizetype i = 0; i < shorter.size(); ++i) {
        if (!sameElement(shorter[i], longer[i]))
            return false;
    }
    return true;
}

QStringList mergeWords(const QStringList &b, const QStringList &l, const QStringList &r, bool &clashed)
{
    return walk(b, l, r, [&clashed](const QStringList &bp, const QStringList &lp, const QStringList &rp) {
        // Both sides inserted at the same place. If one insertion begins with the other, the
        // longer one holds both: "!" and "!!" give "!!".
        if (bp.isEmpty()) {
            if (isPrefix(lp, rp))
                return rp;
            if (isPrefix(rp, lp))
                return lp;
        }
        // The empty result leaves a gap in the output, so a caller must discard that output once
        // clashed is set.
        clashed = true;
        return QStringList();
    });
}

std::optional<QString> mergeRegionWords(const QString &b, const QString &l, const QString &r)
{
    if (!withinLimit(b) || !withinLimit(l) || !withinLimit(r))
        return std::nullopt;
    bool clashed = false;
    const QStringList merged = mergeWords(words(b), words(l), words(r), clashed);
    if (clashed)
        return std::nullopt;
    return merged.join(QString());
}

// Needs three lists of equal size, as l and r are read at b's indexes.
QStringList mergeLineByLine(const QStringList &b, const QStringList &l, const QStringList &r, bool &overlapped)
{
    QStringList out;
    for (qsizetype i = 0; i < b.size(); ++i) {
        if (sameElement(l[i], b[i]))
            out.append(r[i]);
        else if (sameElement(r[i], b[i]) || sameElement(l[i], r[i]))
            out.append(l[i]);
        else if (std::optional<QString> merged = mergeRegionWords(b[i], l[i], r[i]))
            out.append(*merged);
        else {
            // Base "buy 2 eggs", local "buy 3 eggs" and remote "buy 4 eggs" clash at the number,
            // so both lines stay, the remote one first.
            overlapped = true;
            out += endingWithLineBreak({r[i]});
            out.append(l[i]);
        }
    }
    return out;
}

QStringList resolveClash(const QStringList &b, const QStringList &l, const QStringList &r, bool &overlapped)
{
    // Both sides added lines at the same place: local's come first, then those of remote that
    // local lacks. Nothing is lost, so this doesn't count as overlapping.
    if (b.isEmpty()) {
        QStringList out = endingWithLineBreak(l);
        for (const QString &line : r) {
            if (!contains(l, line))
                out.append(line);
        }
        return out;
    }
    // With base lines a, b, local x, b and remote a, y, no line is shared by all three, so merge()
    // gives none. Pairing by position still gives x, y without an overlap.
    if (b.size() == l.size() && b.size() == r.size())
        return mergeLineByLine(b, l, r, overlapped);
    if (std::optional<QString> merged = mergeRegionWords(b.join(QString()), l.join(QString()), r.join(QString())))
        return TextMerge::lines(*merged);
    overlapped = true;
    QStringList out = endingWithLineBreak(r);
    // Local lines that the base has too are left out, so a line that remote deleted doesn't come
    // back through an unchanged local copy.
    for (const QString &line : l) {
        if (!contains(r, line) && !contains(b, line))
            out.append(line);
    }
    return out;
}

} // namespace

TextMerge::Reconciled TextMerge::reconcile(const QString &base, const QString &local, const QString &remote)
{
    // The finer steps run only after a real clash; a text that merges by lines comes out just as
    // merge() gives it.
    if (std::optional<QString> merged = merge(base, local, remote))
        return {std::move(*merged), false};
    bool overlapped = false;
    const QStringList out = walk(lines(base), lines(local), lines(remote),
                                 [&overlapped](const QStringList &b, const QStringList &l, const QStringList &r) {
                                     return resolveClash(b, l, r, overlapped);
                                 });
    return {out.join(QString()), overlapped};
}

std::optional<QString> TextMerge::merge(const QString &base, const QString &local, const QString &remote)
{
    const QString b = canonicalText(base), l = canonicalText(local), r = canonicalText(remote);
    // The side is returned as it was spelled, not in its canonical form. When nothing but spelling
    // differs, local wins.
    if (l == r)
        return local;
    if (l == b)
        return remote;
    if (r == b)
        return local;

    bool clashed = false;
    const QStringList merged = walk(lines(base), lines(local), lines(remote),
                                    [&clashed](const QStringList &, const QStringList &, const QStringList &) {
                                        clashed = true;
                                        return QStringList();
                                    });
    if (clashed)
        return std::nullopt;
    return merged.join(QString());
}
