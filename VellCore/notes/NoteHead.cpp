// The head of a note: the texts of its first lines from which lists show a title, a snippet and a
// file preview.
#include <QJsonValue>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTextBoundaryFinder>
#include <QVarLengthArray>
#include <array>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "notes/MarkdownGrammar.h"
#include "notes/Note.h"
#include "notes/TextScan.h"
#include "platform/TextCase.h"
#include "platform/TextTrim.h"

namespace {

constexpr int maxLines = 40;
constexpr int maxItems = 6;
constexpr qsizetype maxSummary = 220;

using MarkdownGrammar::compiled;

struct Patterns
{
    QRegularExpression thematicBreak = compiled(MarkdownGrammar::summaryRule);
    QRegularExpression tickedBox = compiled(MarkdownGrammar::summaryTickedBox);
    QRegularExpression openBox = compiled(MarkdownGrammar::summaryOpenBox);
    QRegularExpression listMarker = compiled(MarkdownGrammar::summaryListMarker);
    QRegularExpression quoteMarker = compiled(MarkdownGrammar::summaryQuoteMarker);
    QRegularExpression emphasis = compiled(MarkdownGrammar::summaryEmphasis);
};

const Patterns &patterns()
{
    thread_local const Patterns p;
    return p;
}

bool isLineBreak(char16_t c)
{
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool isSpace(QChar c)
{
    return c == u'\t' || c == u' ' || (c.unicode() > 0x7F && c.category() == QChar::Separator_Space);
}

// The patterns' white space inside a line (which holds no line breaks): tab, space and the
// separators.
bool isPatternSpace(char16_t c)
{
    if (c < 0x80)
        return c == u' ' || c == u'\t';
    const QChar::Category category = QChar::category(c);
    return category == QChar::Separator_Space || category == QChar::Separator_Line
        || category == QChar::Separator_Paragraph;
}

QStringView trimmedSpaces(QStringView s)
{
    return trimmedWhere(s, isSpace);
}

// The first non-empty lines of a text, read as they are asked for.
class LineReader
{
public:
    explicit LineReader(QStringView text) : m_text(text) { }

    bool next(QStringView &line)
    {
        const qsizetype n = m_text.size();
        while (m_count < maxLines && m_pos <= n) {
            const qsizetype start = m_pos;
            qsizetype end = start;
            while (end < n && !isLineBreak(m_text[end].unicode()))
                ++end;
            m_pos = end + 1;
            if (end > start) {
                line = m_text.mid(start, end - start);
                ++m_count;
                return true;
            }
        }
        return false;
    }

private:
    QStringView m_text;
    qsizetype m_pos = 0;
    int m_count = 0;
};

bool startsWithAny(QStringView s, std::initializer_list<char16_t> chars)
{
    if (s.isEmpty())
        return false;
    for (char16_t c : chars)
        if (s[0] == QChar(c))
            return true;
    return false;
}

bool containsAny(QStringView s, std::initializer_list<char16_t> chars)
{
    for (QChar c : s)
        for (char16_t x : chars)
            if (c == QChar(x))
                return true;
    return false;
}

// The length of a match of `rx` at the start of `s`, or -1.
qsizetype prefixMatch(const QRegularExpression &rx, QStringView s)
{
    const QRegularExpressionMatch m = rx.match(s);
    return m.hasMatch() ? m.capturedLength() : -1;
}

// The length of a check box "- [x]" or "- [ ]" and the white space after it, or -1. `ticked`
// chooses which. The white space is read by hand while it is ASCII.
qsizetype checkBoxLength(QStringView line, bool ticked, const QRegularExpression &rx)
{
    const std::optional<QChar> mark = MarkdownGrammar::todoBoxAt(line);
    if (!mark || ticked != (*mark != MarkdownGrammar::openMark))
        return -1;
    qsizetype end = MarkdownGrammar::todoBoxLength;
    while (end < line.size() && (line[end] == u' ' || line[end] == u'\t'))
        ++end;
    if (end < line.size() && line[end].unicode() >= 0x80)
        return prefixMatch(rx, line);
    return end;
}

// One line as a summary shows it, or nothing when the line is left out. The patterns run only
// where a cheap look at the line says they may match.
// The emphasis marks a summary drops: "**", "__", "~~", "==", "`", and a lone "*" or "_" that
// opens (no word character before, no white space after) or closes (the reverse) a span. Read by
// hand for ASCII lines, whose word and space classes are plain; others go to the pattern.
bool isAsciiWord(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_';
}

bool isAsciiSpace(char16_t c)
{
    return c == u' ' || (c >= 0x09 && c <= 0x0D);
}

void removeEmphasis(QString &line, const QRegularExpression &pattern)
{
    const char16_t *p = reinterpret_cast<const char16_t *>(line.constData());
    const qsizetype n = line.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (p[i] >= 0x80) {
            line.remove(pattern);
            return;
        }
    }
    QString out;
    out.reserve(n);
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = p[i];
        if (c == u'`')
            continue;
        if ((c == u'*' || c == u'_' || c == u'~' || c == u'=') && i + 1 < n && p[i + 1] == c) {
            ++i;
            continue;
        }
        if (c == u'*' || c == u'_') {
            const bool opens = (i == 0 || !isAsciiWord(p[i - 1])) && i + 1 < n && !isAsciiSpace(p[i + 1]);
            const bool closes = i > 0 && !isAsciiSpace(p[i - 1]) && (i + 1 == n || !isAsciiWord(p[i + 1]));
            if (opens || closes)
                continue;
        }
        out += QChar(c);
    }
    line = std::move(out);
}

// "[text](target)" becomes "text": the text runs to the first "]", the target to the first ")".
void replaceLinks(QString &line)
{
    const QStringView s(line);
    const qsizetype n = s.size();
    QString out;
    qsizetype copied = 0;
    for (qsizetype i = TextScan::indexOf(s, u'['); i >= 0; i = TextScan::indexOf(s, u'[', i)) {
        const qsizetype close = TextScan::indexOf(s, u']', i + 1);
        if (close < 0)
            break;
        if (close > i + 1 && close + 1 < n && s[close + 1] == u'(') {
            const qsizetype end = TextScan::indexOf(s, u')', close + 2);
            if (end >= 0) {
                if (out.isNull())
                    out.reserve(n);
                out += s.mid(copied, i - copied);
                out += s.mid(i + 1, close - i - 1);
                copied = i = end + 1;
                continue;
            }
        }
        ++i;
    }
    if (out.isNull())
        return;
    out += s.mid(copied);
    line = std::move(out);
}

// A summary item: a check box and the line's text, most often a part of the note itself.
struct Item
{
    QStringView box;
    QStringView text;
    QString own; // the text when the item had to be rewritten
    bool isEmpty() const { return box.isEmpty() && text.isEmpty(); }
};

Item summaryItem(QStringView raw)
{
    const Patterns &p = patterns();
    const QStringView trimmed = trimmedSpaces(raw);
    if (trimmed.startsWith(MarkdownGrammar::codeFence))
        return {};
    if (!TextScan::isValidUtf16(trimmed)) // no pattern matches in it
        return {{}, trimmed, {}};
    if (trimmed.size() >= 3 && startsWithAny(trimmed, {u'-', u'*'}) && trimmed[1] == trimmed[0]
        && trimmed[2] == trimmed[0] && p.thematicBreak.match(trimmed).hasMatch())
        return {};

    QStringView rest = trimmed;
    QStringView box;
    if (rest.startsWith(u'#')) {
        // "#" marks, then white space, or nothing is taken.
        qsizetype marks = 0;
        while (marks < rest.size() && rest[marks] == u'#')
            ++marks;
        if (marks <= 6 && marks < rest.size() && isPatternSpace(rest[marks].unicode())) {
            qsizetype end = marks;
            while (end < rest.size() && isPatternSpace(rest[end].unicode()))
                ++end;
            rest = rest.mid(end);
        }
    }
    if (!rest.isEmpty() && MarkdownGrammar::isBullet(rest[0])) {
        if (const qsizetype n = checkBoxLength(rest, true, p.tickedBox); n >= 0) {
            box = u"\u2611 ";
            rest = rest.mid(n);
        } else if (const qsizetype n = checkBoxLength(rest, false, p.openBox); n >= 0) {
            box = u"\u2610 ";
            rest = rest.mid(n);
        }
    }
    if (box.isEmpty() && !rest.isEmpty() && (MarkdownGrammar::isBullet(rest[0]) || rest[0].isDigit())) {
        // A bullet or "12.", then white space. Digits or white space beyond ASCII go to the pattern.
        qsizetype end = 0;
        if (rest[0].isDigit()) {
            while (end < rest.size() && rest[end] >= u'0' && rest[end] <= u'9')
                ++end;
            if (end < rest.size() && rest[end].unicode() >= 0x80)
                end = -2;
            else if (end < rest.size() && rest[end] == u'.')
                ++end;
            else
                end = -1;
        } else {
            end = 1;
        }
        if (end > 0) {
            const qsizetype marker = end;
            while (end < rest.size() && (rest[end] == u' ' || rest[end] == u'\t'))
                ++end;
            if (end < rest.size() && rest[end].unicode() >= 0x80)
                end = -2;
            else if (end == marker)
                end = -1;
        }
        if (end == -2)
            end = prefixMatch(p.listMarker, rest);
        if (end > 0)
            rest = rest.mid(end);
    }
    if (box.isEmpty() && rest.startsWith(u'>')) {
        qsizetype end = 1;
        if (end < rest.size() && (rest[end] == u' ' || rest[end] == u'\t'))
            ++end;
        else if (end < rest.size() && rest[end].unicode() >= 0x80)
            end = prefixMatch(p.quoteMarker, rest);
        rest = rest.mid(end);
    }

    // Removing emphasis can make a link of what was none: links are looked for afterwards.
    const bool emphasis = containsAny(rest, {u'*', u'_', u'~', u'=', u'`'});
    if (!emphasis && !TextScan::contains(rest, u"]("))
        return {box, rest, {}};
    Item item;
    item.own = box.toString();
    item.own += rest;
    if (emphasis)
        removeEmphasis(item.own, p.emphasis);
    if (TextScan::contains(item.own, u"]("))
        replaceLinks(item.own);
    item.text = item.own;
    return item;
}

// Keeps the first 220 user-perceived characters.
QString cut(QString joined)
{
    if (joined.size() <= maxSummary) // never more characters than code units
        return joined;
    // Below U+0300 every code unit is a character of its own (lines hold no CR LF pairs), and so
    // are the dashes, quotes, bullets and other punctuation of U+2010 to U+205E but for the
    // separators and direction marks of U+2028 to U+202F, and the check boxes summaries write:
    // that spares the boundary finder for most texts.
    auto standsAlone = [](char16_t c) {
        return c < 0x300 || (c >= 0x2010 && c <= 0x2027) || (c >= 0x2030 && c <= 0x205E) || c == 0x2610 || c == 0x2611;
    };
    const char16_t *p = reinterpret_cast<const char16_t *>(joined.constData());
    qsizetype i = 0;
    bool simple = true;
#if defined(__SSE2__)
    // Eight at a time while all of them are below U+0300.
    const __m128i top = _mm_set1_epi16(0x2FF);
    for (; i + 8 <= maxSummary + 1; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_subs_epu16(v, top), _mm_setzero_si128())) != 0xFFFF)
            break;
    }
#endif
    for (; i <= maxSummary && simple; ++i)
        simple = standsAlone(p[i]);
    if (simple) {
        joined.truncate(maxSummary);
        joined.squeeze(); // every note keeps four summaries: not the room of the lines they were cut from
        return joined;
    }
    // A boundary well inside a prefix is a boundary of the whole text, so a bounded prefix is
    // enough unless its characters are very long.
    for (const qsizetype window : {qsizetype(1024), joined.size()}) {
        const qsizetype length = qMin(window, joined.size());
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, joined.constData(), length);
        qsizetype end = 0;
        int count = 0;
        for (; count < maxSummary; ++count) {
            const qsizetype next = finder.toNextBoundary();
            if (next < 0)
                break;
            end = next;
        }
        if (end < length || length == joined.size()) {
            joined.truncate(end);
            joined.squeeze();
            return joined;
        }
    }
    return joined;
}

// Summaries of all lines and of the lines after the first, with either separator. Each line is
// turned into its item once.
struct Summaries
{
    QString snippetAll, snippetRest, previewAll, previewRest;
};

using Items = QVarLengthArray<Item, maxItems + 1>;

QString joined(const Items &items, qsizetype from, qsizetype to, QStringView separator)
{
    qsizetype size = 0;
    for (qsizetype i = from; i < to; ++i)
        size += items[i].box.size() + items[i].text.size() + separator.size();
    QString out;
    out.reserve(size);
    for (qsizetype i = from; i < to; ++i) {
        if (i > from)
            out += separator;
        out += items[i].box;
        out += items[i].text;
    }
    return out;
}

Summaries summarise(const std::optional<QStringView> &firstLine, LineReader &lines)
{
    // `items` holds the first line's item (when it has one) and then the others': "all" is its
    // first six, "rest" all but the first line's.
    Items items;
    bool firstHasItem = false;
    if (firstLine) {
        Item item = summaryItem(*firstLine);
        if (!item.isEmpty()) {
            firstHasItem = true;
            items.append(std::move(item));
        }
        QStringView line;
        while (items.size() - (firstHasItem ? 1 : 0) < maxItems && lines.next(line)) {
            item = summaryItem(line);
            if (!item.isEmpty())
                items.append(std::move(item));
        }
    }
    const qsizetype allTo = qMin(items.size(), qsizetype(maxItems));
    const qsizetype restFrom = firstHasItem ? 1 : 0;
    const QStringView dot = u" \u00B7 ";
    const QStringView space = u" ";
    // Without an item of the first line, the summaries of all lines are those of the rest: every
    // note keeps them, so they are kept once.
    if (!firstHasItem) {
        QString snippet = cut(joined(items, 0, allTo, dot));
        QString preview = cut(joined(items, 0, allTo, space));
        return {snippet, snippet, preview, preview};
    }
    return {cut(joined(items, 0, allTo, dot)), cut(joined(items, restFrom, items.size(), dot)),
            cut(joined(items, 0, allTo, space)), cut(joined(items, restFrom, items.size(), space))};
}

std::optional<QString> optionalString(const QJsonObject &object, const QString &key, bool &ok)
{
    const QJsonValue v = object.value(key);
    if (v.isUndefined())
        return std::nullopt;
    if (!v.isString())
        ok = false;
    return v.toString();
}

} // namespace

Note::Head Note::Head::of(QStringView text)
{
    // A byte order mark that opens the text is how another system marked its encoding, not a
    // character of the first line: no title, snippet or preview shows it.
    if (text.startsWith(QChar(QChar::ByteOrderMark)))
        text = text.sliced(1);
    LineReader lines(text);
    QStringView firstLine;
    const bool hasFirstLine = lines.next(firstLine);

    Head head;
    head.first = trimmedSpaces(firstLine).toString();
    head.firstStripped = head.first;
    // Heading marks: white space, one to six "#" and white space. A text that isn't valid UTF-16
    // has none, as the patterns that define them match nothing in it.
    if (firstLine.contains(u'#') && TextScan::isValidUtf16(firstLine)) {
        qsizetype start = 0;
        while (start < firstLine.size() && isPatternSpace(firstLine[start].unicode()))
            ++start;
        qsizetype run = start;
        while (run < firstLine.size() && firstLine[run] == u'#')
            ++run;
        if (run > start) {
            qsizetype end = qMin(run, start + 6);
            const bool heading
                = run - start <= 6 && (run == firstLine.size() || isPatternSpace(firstLine[run].unicode()));
            while (end < firstLine.size() && isPatternSpace(firstLine[end].unicode()))
                ++end;
            head.firstStripped = trimmedSpaces(firstLine.mid(end)).toString();
            if (heading)
                head.headingTitle = head.firstStripped;
        }
    }

    Summaries s = summarise(hasFirstLine ? std::optional<QStringView>(firstLine) : std::nullopt, lines);
    head.snippetAll = std::move(s.snippetAll);
    head.snippetRest = std::move(s.snippetRest);
    head.previewAll = std::move(s.previewAll);
    head.previewRest = std::move(s.previewRest);
    return head;
}

QJsonObject Note::Head::toJson() const
{
    QJsonObject o{{QStringLiteral("first"), first},           {QStringLiteral("firstStripped"), firstStripped},
                  {QStringLiteral("snippetAll"), snippetAll}, {QStringLiteral("snippetRest"), snippetRest},
                  {QStringLiteral("previewAll"), previewAll}, {QStringLiteral("previewRest"), previewRest}};
    if (headingTitle)
        o.insert(QStringLiteral("headingTitle"), *headingTitle);
    if (lockedTitle)
        o.insert(QStringLiteral("lockedTitle"), *lockedTitle);
    return o;
}

Result<Note::Head> Note::Head::fromJson(const QJsonObject &object)
{
    Head head;
    const std::pair<const char *, QString *> required[]
        = {{"first", &head.first},           {"firstStripped", &head.firstStripped},
           {"snippetAll", &head.snippetAll}, {"snippetRest", &head.snippetRest},
           {"previewAll", &head.previewAll}, {"previewRest", &head.previewRest}};
    for (const auto &[key, field] : required) {
        const QJsonValue v = object.value(QLatin1String(key));
        if (!v.isString())
            return Result<Head>::failure(
                QStringLiteral("The note head has no text under \"%1\".").arg(QLatin1String(key)));
        *field = v.toString();
    }
    bool ok = true;
    head.headingTitle = optionalString(object, QStringLiteral("headingTitle"), ok);
    head.lockedTitle = optionalString(object, QStringLiteral("lockedTitle"), ok);
    if (!ok)
        return Result<Head>::failure(QStringLiteral("The note head holds a title that isn't text."));
    return head;
}

void Note::applyHead()
{
    chooseTitle();
    foldName(fileStem());
}

bool Note::isAscii(QStringView text)
{
    for (QChar c : text)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}

QString Note::searchFold(const QString &text)
{
    return TextCase::fold(text, TextCase::Width::folded);
}

void Note::foldName(const std::optional<QString> &stem)
{
    Data &d = edit();
    FoldedName &f = d.m_folded;
    // The title and stem last folded are kept beside their folds, to be compared with.
    if (d.m_foldedFrom == d.m_title && d.m_foldedStem == stem)
        return;
    d.m_foldedFrom = d.m_title;
    d.m_foldedStem = stem;
    f = FoldedName{};
    f.title = searchFold(d.m_title);
    f.asciiTitle = isAscii(f.title);
    if (stem) {
        f.hasFile = true;
        f.stem = searchFold(*stem);
        f.asciiStem = isAscii(f.stem);
        f.stemIsTitle = f.stem == f.title;
    }
    f.letters = letterSet(f.title) | letterSet(f.stem);
}

namespace {

int bitOf(char16_t u)
{
    if (u >= 'a' && u <= 'z')
        return u - 'a';
    if (u >= '0' && u <= '9')
        return 26 + (u - '0');
    if (u < 0x80)
        return 36 + u % 27; // the other ASCII characters share bits 36 to 62
    return 63;
}

} // namespace

int Note::letterBit(char16_t u)
{
    return bitOf(u);
}

quint64 Note::letterSet(QStringView folded)
{
    static const auto bits = [] {
        std::array<quint64, 128> out{};
        for (char16_t u = 0; u < 128; ++u)
            out[u] = quint64(1) << bitOf(u);
        return out;
    }();
    quint64 out = 0;
    for (QChar c : folded) {
        const char16_t u = c.unicode();
        out |= u < 128 ? bits[u] : quint64(1) << 63;
    }
    return out;
}

void Note::chooseTitle()
{
    Data &d = edit();
    static const QString untitled = QStringLiteral("Untitled");
    if (d.m_placeholder) {
        d.m_title = fileStem().value_or(untitled);
        d.m_snippetShown = d.m_previewShown = Shown::downloading;
        return;
    }
    if (d.m_head.has(PackedHead::lockedTitle)) {
        d.m_title = d.m_head.text(PackedHead::lockedTitle);
        d.m_snippetShown = d.m_previewShown = Shown::locked;
        return;
    }
    const std::optional<QString> stem = fileStem();
    const bool hasHeading = d.m_head.has(PackedHead::headingTitle);
    if (hasHeading && !d.m_head.isEmpty(PackedHead::headingTitle))
        d.m_title = d.m_head.text(PackedHead::headingTitle);
    else if (stem)
        d.m_title = *stem;
    else if (!hasHeading && !d.m_head.isEmpty(PackedHead::first))
        d.m_title = d.m_head.text(PackedHead::first);
    else
        d.m_title = untitled;

    if (hasHeading || !stem)
        d.m_snippetShown = Shown::rest;
    else
        d.m_snippetShown
            = d.m_head.text(PackedHead::first).compare(*stem, Qt::CaseInsensitive) == 0 ? Shown::rest : Shown::all;

    const bool stemIsFirst = stem && !d.m_head.isEmpty(PackedHead::first)
        && d.m_head.text(PackedHead::firstStripped).compare(*stem, Qt::CaseInsensitive) == 0;
    d.m_previewShown = stemIsFirst ? Shown::rest : Shown::all;
}

QString Note::snippet() const
{
    const Data &d = data();
    static const QString downloading = QStringLiteral(u"Downloading from the sync server\u2026");
    static const QString locked = QStringLiteral("Locked");
    switch (d.m_snippetShown) {
    case Shown::all: return d.m_head.text(PackedHead::snippetAll);
    case Shown::rest: return d.m_head.text(PackedHead::snippetRest);
    case Shown::locked: return locked;
    case Shown::downloading: return downloading;
    }
    return QString();
}

QString Note::filePreview() const
{
    const Data &d = data();
    switch (d.m_previewShown) {
    case Shown::all: return d.m_head.text(PackedHead::previewAll);
    case Shown::rest: return d.m_head.text(PackedHead::previewRest);
    case Shown::locked:
    case Shown::downloading: return snippet();
    }
    return QString();
}

// ---- The packed head ----

namespace {

// Where `bytes` goes in the buffer: where an earlier text holds it already, else after the
// longest start of it that ends the buffer (a summary of the rest mostly continues the summary of
// all lines), else at the end.
std::pair<quint32, quint32> place(QByteArray &data, const QByteArray &bytes)
{
    const quint32 length = quint32(bytes.size());
    if (bytes.isEmpty())
        return {0, 0};
    if (const qsizetype found = data.indexOf(bytes); found >= 0)
        return {quint32(found), length};
    constexpr qsizetype longestOverlap = 64 * 1024;
    if (bytes.size() <= longestOverlap) {
        for (qsizetype p = qMax(data.size() - bytes.size() + 1, qsizetype(0)); p < data.size(); ++p) {
            const qsizetype overlap = data.size() - p;
            if (data[p] == bytes[0] && memcmp(data.constData() + p, bytes.constData(), size_t(overlap)) == 0) {
                data.append(bytes.constData() + overlap, bytes.size() - overlap);
                return {quint32(p), length};
            }
        }
    }
    const quint32 at = quint32(data.size());
    data.append(bytes);
    return {at, length};
}

// A snippet is its preview with " \u00B7 " for the space between items, cut to its own length:
// it is kept as that length and where those spaces are, not as a second copy of the items.
constexpr QStringView dotRest = u"\u00B7 ";

QString dotted(QStringView preview, const quint16 *spaces, int count, qsizetype length)
{
    QString out;
    out.reserve(qMin(length, preview.size() + 2 * count));
    qsizetype from = 0;
    for (int k = 0; k < count && out.size() < length; ++k) {
        out += preview.mid(from, spaces[k] + 1 - from);
        out += dotRest;
        from = spaces[k] + 1;
    }
    if (out.size() < length)
        out += preview.mid(from);
    out.truncate(length);
    return out;
}

// The snippet's length and spaces (16 bits each, after a count) when it is made so from the
// preview, else nothing.
std::optional<QByteArray> dotsOf(const QString &snippet, const QString &preview)
{
    if (snippet.isEmpty() || snippet.size() > 0xFFFF || preview.size() > 0xFFFF)
        return std::nullopt;
    QVarLengthArray<quint16, 8> spaces;
    qsizetype i = 0, j = 0;
    while (i < snippet.size()) {
        if (j < preview.size() && snippet[i] == preview[j]) {
            ++i;
            ++j;
            continue;
        }
        // Both have the separator's space; the dot and its space follow in the snippet alone,
        // unless the cut fell between them.
        const QStringView rest = QStringView(snippet).mid(i, dotRest.size());
        if (i == 0 || j == 0 || snippet[i - 1] != u' ' || preview[j - 1] != u' ' || !dotRest.startsWith(rest)
            || (!spaces.isEmpty() && spaces.last() == j - 1) || spaces.size() == 0xFF)
            return std::nullopt;
        spaces.append(quint16(j - 1));
        i += rest.size();
    }
    if (dotted(preview, spaces.constData(), int(spaces.size()), snippet.size()) != snippet)
        return std::nullopt;
    QByteArray out;
    const quint16 length = quint16(snippet.size());
    out.append(reinterpret_cast<const char *>(&length), sizeof(length));
    out.append(char(spaces.size()));
    out.append(reinterpret_cast<const char *>(spaces.constData()), spaces.size() * qsizetype(sizeof(quint16)));
    return out;
}

// Bits of the buffer's first byte.
constexpr char wideBit = 1; // the texts are UTF-16
constexpr char dotsBit[2] = {2, 4}; // the snippet of all lines, of the rest, is kept as its dots

} // namespace

Note::PackedHead::PackedHead(const Head &head)
{
    const std::optional<QString> texts[textCount]
        = {head.first,      head.firstStripped, head.headingTitle, head.lockedTitle,
           head.snippetAll, head.snippetRest,   head.previewAll,   head.previewRest};
    bool empty = !head.headingTitle && !head.lockedTitle;
    bool wide = false;
    for (const std::optional<QString> &text : texts) {
        if (text && !text->isEmpty()) {
            empty = false;
            // UTF-8 can't hold a lone surrogate: such texts are kept as they are.
            wide = wide || !TextScan::isValidUtf16(*text);
        }
    }
    if (empty)
        return;
    Span spans[textCount];
    QByteArray data;
    char flags = wide ? wideBit : 0;
    for (int i = 0; i < textCount; ++i) {
        if (!texts[i]) {
            spans[i] = {0, absent};
            continue;
        }
        const QString &text = *texts[i];
        std::optional<QByteArray> dots;
        if (i == snippetAll || i == snippetRest) {
            dots = dotsOf(text, *texts[i == snippetAll ? previewAll : previewRest]);
            // A short snippet is kept as it is where its dots would take more.
            if (dots && dots->size() >= (wide ? text.size() * qsizetype(sizeof(QChar)) : text.toUtf8().size()))
                dots.reset();
            if (dots)
                flags |= dotsBit[i - snippetAll];
        }
        const QByteArray bytes = dots ? *dots
            : wide
            ? QByteArray(reinterpret_cast<const char *>(text.constData()), text.size() * qsizetype(sizeof(QChar)))
            : text.toUtf8();
        const auto [at, length] = place(data, bytes);
        spans[i] = {at, length};
    }
    m_bytes.reserve(1 + qsizetype(sizeof(spans)) + data.size());
    m_bytes.append(flags);
    m_bytes.append(reinterpret_cast<const char *>(spans), qsizetype(sizeof(spans)));
    m_bytes.append(data);
}

Note::PackedHead::Span Note::PackedHead::span(Text which) const
{
    if (m_bytes.isEmpty())
        return {0, which == headingTitle || which == lockedTitle ? absent : 0};
    Span out;
    memcpy(&out, m_bytes.constData() + 1 + qsizetype(which) * qsizetype(sizeof(Span)), sizeof(Span));
    return out;
}

bool Note::PackedHead::isWide() const
{
    return !m_bytes.isEmpty() && (m_bytes.at(0) & wideBit) != 0;
}

bool Note::PackedHead::has(Text which) const
{
    return span(which).length != absent;
}

bool Note::PackedHead::isEmpty(Text which) const
{
    const quint32 length = span(which).length;
    return length == 0 || length == absent;
}

QString Note::PackedHead::text(Text which) const
{
    const Span s = span(which);
    if (s.length == 0 || s.length == absent)
        return QString();
    const char *at = m_bytes.constData() + 1 + qsizetype(textCount) * qsizetype(sizeof(Span)) + s.at;
    if ((which == snippetAll || which == snippetRest) && (m_bytes.at(0) & dotsBit[which - snippetAll]) != 0) {
        quint16 length = 0;
        memcpy(&length, at, sizeof(length));
        const int count = quint8(at[sizeof(length)]);
        quint16 spaces[0xFF];
        memcpy(spaces, at + sizeof(length) + 1, size_t(count) * sizeof(quint16));
        return dotted(text(which == snippetAll ? previewAll : previewRest), spaces, count, length);
    }
    if (!isWide()) {
        // QString::fromUtf8 drops a byte order mark that opens the bytes; a text may begin with
        // U+FEFF, and a snippet's dots are placed by where its preview's characters are.
        if (s.length >= 3 && memcmp(at, "\xEF\xBB\xBF", 3) == 0)
            return QStringDecoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom)
                .decode(QByteArrayView(at, qsizetype(s.length)));
        return QString::fromUtf8(at, qsizetype(s.length));
    }
    QString out(qsizetype(s.length / sizeof(QChar)), Qt::Uninitialized);
    memcpy(out.data(), at, s.length);
    return out;
}

Note::Head Note::PackedHead::unpacked() const
{
    Head head;
    head.first = text(first);
    head.firstStripped = text(firstStripped);
    if (has(headingTitle))
        head.headingTitle = text(headingTitle);
    if (has(lockedTitle))
        head.lockedTitle = text(lockedTitle);
    head.snippetAll = text(snippetAll);
    head.snippetRest = text(snippetRest);
    head.previewAll = text(previewAll);
    head.previewRest = text(previewRest);
    return head;
}
