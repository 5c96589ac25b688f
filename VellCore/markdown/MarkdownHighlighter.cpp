#include "markdown/MarkdownHighlighter.h"
#include "markdown/Attachments.h"
#include "platform/TextCase.h"

#include "markdown/LinkURL.h"
#include "markdown/MarkdownCommands.h"
#include "markdown/MarkdownTokenizer.h"
#include "markdown/Ranges.h"
#include "notes/LinkPath.h"
#include "notes/MarkdownGrammar.h"
#include "notes/NoteLink.h"
#include "notes/TagParser.h"
#include "platform/TextTrim.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <algorithm>
#include <cmath>

namespace {

constexpr QFont::Weight regular = QFont::Normal, medium = QFont::Medium, semibold = QFont::DemiBold, bold = QFont::Bold;

using Kind = MarkdownToken::Kind;

// The look of a note, in one place. Sizes, spacings and indents are multiples of the editor's font
// size; alphas apply to the theme colour they go with.
enum class Tint : quint8 { none, text, muted, accent };

struct Look
{
    Tint tint = Tint::none; // the colour of the token's text
    qreal alpha = 1;
    qreal size = 0; // of the token's font; 0 keeps the editor font
    QFont::Weight weight = regular;
    qreal spacingAfter = 0; // after the token's paragraph; 0 keeps the editor's
};

// By token kind, in the order of MarkdownToken::Kind.
constexpr Look looks[] = {
    {}, // heading: by level, below
    {Tint::text, 0.72}, // quote
    {Tint::none, 1, 0, regular, 0.12}, // bullet
    {Tint::accent, 1, 1.0, medium, 0.12}, // numbered
    {Tint::text, 0.45, 0, regular, 0.12}, // task: the words of a done one
    {}, // rule
    {}, // bold
    {}, // italic
    {Tint::text, 0.55}, // strike
    {}, // highlight
    {Tint::accent}, // webAddress
    {Tint::accent}, // link
    {Tint::accent}, // wikiLink: to a note that exists
    {Tint::muted, 1, 0.8, medium}, // marker
    {Tint::accent}, // assignee
    {}, // agentState: by state, below
    {Tint::accent}, // tag
    {Tint::text, 1, 0.86}, // inlineCode
    {Tint::text, 1, 0.86}, // codeBlock
    {Tint::none, 1, 0, regular, 0.6}, // diagram
    {Tint::none, 1, 0, regular, 0.7}, // imageLine
};
static_assert(std::size(looks) == size_t(Kind::imageLine) + 1);

struct HeadingLook
{
    qreal size;
    QFont::Weight weight;
    qreal spacingBefore;
};
constexpr HeadingLook headingLooks[] = {
    {1.55, bold, 0.9},     {1.3, bold, 0.9},     {1.15, semibold, 0.5},
    {1.05, semibold, 0.5}, {1.0, semibold, 0.5}, {1.0, semibold, 0.5},
};
constexpr qreal headingLineSpacing = 0.15;

// By MarkdownToken::AgentState. A failed state leans: a slant stands in for an obliqueness the
// formats cannot carry.
constexpr Look agentLooks[] = {
    {Tint::accent, 1, 0.8, semibold}, // working
    {Tint::text, 1, 0.85, semibold}, // blocked
    {Tint::muted, 1, 0.8, medium}, // failed
};

constexpr qreal bulletKern = 0.3; // room for the drawn dot, also added to the indent
constexpr qreal boxCapHeights = 1.35, boxMargin = 0.35; // the drawn box: its side, and the gap after it
constexpr qreal linkUnderlineAlpha = 0.35, missingLinkUnderlineAlpha = 0.6;
constexpr qreal codeLineSpacing = 0.25, codeInset = 14; // the inset in points
constexpr qreal imageSpacingBefore = 0.3, revealedImageGap = 0.4;
constexpr qreal tableSize = 0.92, tableCodeSize = 0.8, tableSpacingBefore = 0.5, tableSpacingAfter = 0.7;
constexpr qreal collapsedLineHeight = 0.01; // in points: a line that takes no room
constexpr qreal paragraphSpacingAfter = 0.3, tabWidth = 1.6;

QColor withAlpha(QColor c, qreal alpha)
{
    c.setAlphaF(alpha);
    return c;
}

using Ranges::isLineBreak;
using Ranges::lineStart;

// From the start of the first line to the end of the last line, line break included.
TextRange paragraphRange(const QString &text, TextRange range)
{
    const qsizetype start = lineStart(text, qMin(range.location, text.size()));
    qsizetype end = qMax(range.end(), range.location);
    if (range.length > 0)
        end = range.end() - 1;
    while (end < text.size() && !isLineBreak(text[end]))
        ++end;
    return {start, Ranges::nextLine(text, {start, end - start}) - start};
}

QFont monospaced(qreal size)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(size);
    font.setWeight(QFont::Normal);
    return font;
}

void addTrait(StyledText &s, TextRange range, bool bold)
{
    s.setFormat(range, [bold](QTextCharFormat &f) {
        if (f.fontPointSize() > 1) {
            if (bold)
                f.setFontWeight(QFont::Bold);
            else
                f.setFontItalic(true);
        }
    });
}

void removeLink(QTextCharFormat &f)
{
    f.clearProperty(QTextFormat::IsAnchor);
    f.clearProperty(QTextFormat::AnchorHref);
    f.clearProperty(MarkdownHighlighter::LinkProperty);
    f.clearProperty(QTextFormat::TextUnderlineStyle);
    f.clearProperty(QTextFormat::FontUnderline);
}

void setLink(QTextCharFormat &f, const QUrl &url)
{
    const QString href = url.toString(QUrl::FullyEncoded);
    f.setAnchor(true);
    f.setAnchorHref(href);
    f.setProperty(MarkdownHighlighter::LinkProperty, href);
}

void underline(QTextCharFormat &f, QTextCharFormat::UnderlineStyle style, const QColor &color)
{
    f.setUnderlineStyle(style);
    f.setUnderlineColor(color);
}

} // namespace

// Formats made from others by a font or a colour are a pure function of what they were made from,
// and a key's pass makes the same few again and again: made once, they are shared across passes
// (setting a font writes a dozen properties one by one), and formats shared are compared at once.
struct MarkdownHighlighter::FormatMemo
{
    struct Font
    {
        QTextCharFormat from;
        QFont font;
        bool hiding;
        QTextCharFormat to;
    };
    QList<Font> fonts;
    struct Colour
    {
        QTextCharFormat from;
        QColor colour;
        QTextCharFormat to;
    };
    QList<Colour> colours;
    QTextCharFormat hidden;
    // The plain format, and the font and colour it was made of.
    QTextCharFormat plain;
    QFont plainFont;
    QColor plainColour;
    static constexpr qsizetype kept = 48;

    FormatMemo()
    {
        QFont hiddenFont;
        hiddenFont.setPointSizeF(0.1);
        // No face draws at this size. Named after a family, the font was looked for in every
        // installed face, twice, before Qt settled on its empty stand-in (a quarter of a second on
        // the first note); naming none, Qt settles on the same stand-in after one try.
        hiddenFont.setFamilies({});
        hidden.setFont(hiddenFont);
        hidden.setForeground(QColor(Qt::transparent));
    }
    const QTextCharFormat &plainOf(const QFont &font, const QColor &colour)
    {
        if (plain.isEmpty() || !(plainFont == font) || plainColour != colour) {
            plain = {};
            plain.setFont(font);
            plain.setForeground(colour);
            plainFont = font;
            plainColour = colour;
        }
        return plain;
    }
    QTextCharFormat withFont(const QTextCharFormat &f, const QFont &font, bool hiding)
    {
        for (qsizetype i = 0; i < fonts.size(); ++i) {
            const Font &m = fonts[i];
            if (m.hiding == hiding && m.from == f && m.font == font)
                return m.to;
        }
        QTextCharFormat to = f;
        to.setFont(font);
        if (hiding)
            to.setForeground(hidden.foreground());
        if (fonts.size() >= kept)
            fonts.removeLast();
        fonts.prepend({f, font, hiding, to});
        return to;
    }
    QTextCharFormat withColour(const QTextCharFormat &f, const QColor &c)
    {
        for (qsizetype i = 0; i < colours.size(); ++i) {
            const Colour &m = colours[i];
            if (m.colour == c && m.from == f)
                return m.to;
        }
        QTextCharFormat to = f;
        to.setForeground(c);
        if (colours.size() >= kept)
            colours.removeLast();
        colours.prepend({f, c, to});
        return to;
    }
};

namespace {

// One call's shared state: the text, the active range, the hidden style and the decorations so far.
class Pass
{
public:
    Pass(const MarkdownHighlighter &h, MarkdownHighlighter::FormatMemo &formats, StyledText &storage, TextRange active)
        : h(h)
        , formats(formats)
        , s(storage)
        , text(storage.text())
        , active(active)
        , size(h.style.size)
        , theme(h.style.theme)
        , hidden(formats.hidden)
    { }

    const MarkdownHighlighter &h;
    MarkdownHighlighter::FormatMemo &formats;
    StyledText &s;
    const QString &text;
    const TextRange active;
    const qreal size;
    const Theme &theme;
    const QTextCharFormat hidden;
    QList<Decoration> decorations;
    QList<int> passes; // the kind of token that produced each decoration

    void add(Kind kind, const Decoration &d)
    {
        decorations.append(d);
        passes.append(int(kind));
    }

    QFont font(qreal pointSize, QFont::Weight weight) const { return h.style.font.font(pointSize, weight); }
    QFont font(const Look &look) const { return font(size * look.size, look.weight); }
    QColor color(const Look &look) const
    {
        QColor c;
        switch (look.tint) {
        case Tint::text: c = theme.text(); break;
        case Tint::muted: c = theme.muted(); break;
        case Tint::accent: c = theme.accent(); break;
        case Tint::none: break;
        }
        return look.alpha < 1 ? withAlpha(c, look.alpha) : c;
    }

    bool away(TextRange span) const
    {
        if (Ranges::overlaps(span, active))
            return false;
        if (Ranges::contains(active, span.location))
            return false;
        return !(active.length == 0 && active.location == span.location);
    }
    bool hides(TextRange span) const { return h.style.hideMarkup && away(span); }

    void hide(TextRange r)
    {
        const QFont font = hidden.font();
        s.setFormat(r, [this, &font](QTextCharFormat &f) { f = formats.withFont(f, font, true); });
    }
    void foreground(TextRange r, const QColor &c)
    {
        s.setFormat(r, [this, &c](QTextCharFormat &f) { f = formats.withColour(f, c); });
    }
    void setFont(TextRange r, const QFont &font)
    {
        s.setFormat(r, [this, &font](QTextCharFormat &f) { f = formats.withFont(f, font, false); });
    }
    // The colour and font of a look.
    void apply(TextRange r, const Look &look)
    {
        if (look.tint != Tint::none)
            foreground(r, color(look));
        if (look.size > 0)
            setFont(r, font(look));
    }
    void hideOrMute(TextRange markup, TextRange span)
    {
        if (markup.length <= 0)
            return;
        if (hides(span))
            hide(markup);
        else
            foreground(markup, theme.muted());
    }
    // A token's delimiters.
    void hideOrMute(const MarkdownToken &t)
    {
        hideOrMute(t.markup, t.range);
        hideOrMute(t.closing, t.range);
    }

    // Hidden characters with no other attribute, as pictures and grids need.
    StyledText::Attributes hiddenOnly() const { return {hidden, {}, false}; }

    // Pictures and grids take the place of every decoration they overlap. Nothing after them adds
    // decorations, so the removals are gathered and made in one sweep at the end.
    QList<TextRange> covered;
    void removeDecorations(TextRange r) { covered.append(r); }
    void sweepDecorations()
    {
        if (covered.isEmpty())
            return;
        const Ranges::Sorted pictures(covered);
        qsizetype kept = 0;
        for (qsizetype i = 0; i < decorations.size(); ++i) {
            if (pictures.overlaps(decorations[i].range))
                continue;
            decorations[kept] = decorations[i];
            passes[kept++] = passes[i];
        }
        decorations.resize(kept);
        passes.resize(kept);
    }
};

} // namespace

MarkdownHighlighter::MarkdownHighlighter(const EditorStyle &style)
    : style(style)
    , m_formats(std::make_shared<FormatMemo>())
{ }

namespace {

// Every place a find holds, moved by `move` (a TextRange to TextRange).
template<class Move>
void moveFind(Decoration &d, const Move &move)
{
    d.range = move(d.range);
}
template<class Move>
void moveFind(MarkdownTable &table, const Move &move)
{
    table.range = move(table.range);
    table.delimiter = move(table.delimiter);
    for (auto &row : table.rows)
        row.range = move(row.range);
}
template<class Move>
void moveFind(MarkdownHighlighter::Diagram &d, const Move &move)
{
    d.range = move(d.range);
}
template<class Move>
void moveFind(MarkdownHighlighter::InlineImage &image, const Move &move)
{
    image.range = move(image.range);
}
template<class Move>
void moveFind(TextRange &r, const Move &move)
{
    r = move(r);
}
template<class Move>
void moveFind(qsizetype &line, const Move &move)
{
    line = move(TextRange{line, 0}).location;
}

TextRange rangeOf(const TextRange &r)
{
    return r;
}
template<class Find>
TextRange rangeOf(const Find &find)
{
    return find.range;
}

// The finds of `list` from index `from` to `to`, each moved `by` characters.
template<class List>
void moveFinds(List &list, qsizetype from, qsizetype to, qsizetype by)
{
    if (by == 0)
        return;
    const auto move = [by](TextRange r) {
        r.location += by;
        return r;
    };
    for (qsizetype i = from; i < to; ++i)
        moveFind(list[i], move);
}

} // namespace

QFont MarkdownHighlighter::baseFont() const
{
    return style.font.font(style.size, regular);
}

qreal MarkdownHighlighter::tabInterval() const
{
    return style.size * tabWidth;
}

QTextBlockFormat MarkdownHighlighter::paragraphStyle(qreal indent) const
{
    QTextBlockFormat p;
    p.setLineHeight((style.lineHeight - 1) * style.size, QTextBlockFormat::LineDistanceHeight);
    p.setBottomMargin(style.size * paragraphSpacingAfter);
    p.setLeftMargin(indent);
    p.setTextIndent(-indent);
    return p;
}

StyledText::Attributes MarkdownHighlighter::typingAttributes() const
{
    QTextCharFormat f;
    f.setFont(baseFont());
    f.setForeground(style.theme.text());
    return {f, paragraphStyle(0), false};
}

qreal MarkdownHighlighter::prefixWidth(const QString &text, const QFont &font, qreal size)
{
    const qsizetype tabs = text.count('\t');
    QString rest = text;
    rest.remove('\t');
    return QFontMetricsF(font).horizontalAdvance(rest) + tabs * size * tabWidth;
}

// What a pass found, kept for the view and the next edit; `whole` when it covered the whole text.
void MarkdownHighlighter::keep(const Results &r, TextRange active, bool whole)
{
    m_tables = r.tables;
    m_layouts = r.layouts;
    m_layoutStyle = style;
    m_layoutWidth = tableWidth;
    m_diagrams = r.diagrams;
    m_waitingDiagrams = r.waitingDiagrams;
    m_images = r.images;
    m_waitingImageLines = r.waitingImages;
    m_fenced = r.fenced;
    m_decorations = r.decorations;
    m_passes = r.passes;
    m_lastActive = active;
    m_lastInputs = inputs();
    m_hasLast = whole;
}

QList<Decoration> MarkdownHighlighter::highlight(StyledText &storage, TextRange active)
{
    Results r = compute(storage, active);
    keep(r, active, true);
    return r.decorations;
}

std::optional<StyledText> MarkdownHighlighter::highlightLines(const QString &text, TextRange lines, TextRange active,
                                                              qsizetype fenceFree)
{
    const qsizetype from = lines.location, to = lines.end();
    if (from < 0 || to >= text.size() || from >= to || (from > 0 && text[from - 1] != '\n') || text[to - 1] != '\n')
        return std::nullopt;
    // Tables span lines with pipes: none in the lines on either side of each end.
    const qsizetype before = from > 0 ? lineStart(text, from - 1) : 0;
    const qsizetype firstEnd = text.indexOf(QLatin1Char('\n'), from) + 1;
    const qsizetype lastStart = lineStart(text, to - 1);
    const qsizetype afterEnd = Ranges::nextLine(text, {to, 0});
    const QStringView view(text);
    if (view.mid(before, firstEnd - before).contains('|') || view.mid(lastStart, afterEnd - lastStart).contains('|'))
        return std::nullopt;
    // Line breaks other than line feeds reshape lines for some constructs and not others.
    for (qsizetype i = before; i < afterEnd; ++i)
        if (text[i] != '\n' && isLineBreak(text[i]))
            return std::nullopt;
    // Code blocks: each closes at the first closing fence, so the fences found from a line start
    // where none is open up to the lines' end are those of the whole text there. None may be open
    // at either end. Searching from the caller's line start, not the text's, keeps a key's cost
    // that of its stretch of a long note.
    const qsizetype searchFrom = lineStart(text, qBound<qsizetype>(0, fenceFree, to));
    const QStringView searched = view.mid(searchFrom, to - searchFrom);
    if (searched.contains(MarkdownGrammar::codeFence)) {
        for (TextRange f : TagParser::fencedRanges(searched)) {
            f.location += searchFrom;
            if (f.end() >= to || (f.location < from && f.end() >= from))
                return std::nullopt;
        }
    }

    StyledText styled(text.mid(from, to - from));
    const bool known = active.location >= 0 && active.location <= text.size();
    Results r
        = compute(styled, known ? TextRange{active.location - from, active.length} : TextRange{Ranges::notFound, 0});
    moveFinds(r.decorations, 0, r.decorations.size(), from);
    moveFinds(r.tables, 0, r.tables.size(), from);
    moveFinds(r.diagrams, 0, r.diagrams.size(), from);
    moveFinds(r.images, 0, r.images.size(), from);
    moveFinds(r.waitingImages, 0, r.waitingImages.size(), from);
    moveFinds(r.fenced, 0, r.fenced.size(), from);
    keep(r, active, false);
    m_linesFound = std::move(r);
    m_linesOf = lines;
    return styled;
}

std::optional<StyledText> MarkdownHighlighter::highlightEditedLines(const QString &text, TextRange lines,
                                                                    TextRange active, qsizetype fenceFree,
                                                                    qsizetype position, qsizetype removed,
                                                                    qsizetype added, bool ownFinds)
{
    if (!m_layoutStyle || !(*m_layoutStyle == style) || !(m_lastInputs == inputs()) || m_waitingDiagrams > 0
        || !m_waitingImageLines.isEmpty())
        return std::nullopt;
    if (position < lines.location || position + added > lines.end())
        return std::nullopt;
    const QList<Decoration> decorations = m_decorations;
    const QList<int> passes = m_passes;
    const QList<MarkdownTable> tables = m_tables;
    const QList<Diagram> diagrams = m_diagrams;
    const QList<InlineImage> images = m_images;
    const QList<TextRange> fenced = m_fenced;
    const QHash<QString, MarkdownTable> layouts = m_layouts;
    std::optional<StyledText> styled = highlightLines(text, lines, active, fenceFree);
    if (!styled)
        return std::nullopt;
    if (!ownFinds) {
        m_decorations.clear();
        m_passes.clear();
        m_tables.clear();
        m_diagrams.clear();
        m_images.clear();
        m_fenced.clear();
        m_waitingDiagrams = 0;
        m_waitingImageLines.clear();
    }

    // The earlier finds outside the lines, where the edit moved them.
    const qsizetype oldEnd = position + removed, delta = added - removed;
    auto shift = [&](TextRange r) {
        auto moved = [&](qsizetype at) {
            return at >= oldEnd ? at + delta : qMin(at, position + added);
        };
        const qsizetype start = moved(r.location), end = moved(r.end());
        return TextRange{start, qMax<qsizetype>(0, end - start)};
    };
    auto outside = [&](TextRange r) {
        return !Ranges::overlaps(r, lines) && !Ranges::contains(lines, r.location);
    };
    // Decorations stay in the order a whole pass gives them: by kind of token, then by place.
    QList<Decoration> mergedDecorations;
    QList<int> mergedPasses;
    mergedDecorations.reserve(decorations.size() + m_decorations.size());
    mergedPasses.reserve(decorations.size() + m_decorations.size());
    qsizetype fresh = 0;
    auto before = [](int pa, const Decoration &a, int pb, const Decoration &b) {
        return pa != pb ? pa < pb : a.range.location < b.range.location;
    };
    for (qsizetype i = 0; i < decorations.size(); ++i) {
        Decoration d = decorations[i];
        d.range = shift(d.range);
        if (!outside(d.range))
            continue;
        while (fresh < m_decorations.size() && before(m_passes[fresh], m_decorations[fresh], passes[i], d)) {
            mergedDecorations.append(m_decorations[fresh]);
            mergedPasses.append(m_passes[fresh]);
            ++fresh;
        }
        mergedDecorations.append(d);
        mergedPasses.append(passes[i]);
    }
    for (; fresh < m_decorations.size(); ++fresh) {
        mergedDecorations.append(m_decorations[fresh]);
        mergedPasses.append(m_passes[fresh]);
    }
    m_decorations = std::move(mergedDecorations);
    m_passes = std::move(mergedPasses);

    auto merge = [&](auto kept, auto &now, auto move) {
        using List = std::remove_reference_t<decltype(now)>;
        List merged;
        for (auto &item : kept) {
            move(item);
            if (outside(item.range))
                merged.append(item);
        }
        merged += now;
        std::stable_sort(merged.begin(), merged.end(),
                         [](const auto &a, const auto &b) { return a.range.location < b.range.location; });
        now = std::move(merged);
    };
    const auto moved = [&](auto &find) {
        moveFind(find, shift);
    };
    merge(tables, m_tables, moved);
    merge(diagrams, m_diagrams, moved);
    merge(images, m_images, moved);
    QList<TextRange> ranges;
    for (const TextRange &f : fenced)
        if (const TextRange moved = shift(f); outside(moved))
            ranges.append(moved);
    ranges += m_fenced;
    std::sort(ranges.begin(), ranges.end(),
              [](const TextRange &a, const TextRange &b) { return a.location < b.location; });
    m_fenced = std::move(ranges);
    for (auto it = layouts.cbegin(); it != layouts.cend(); ++it)
        if (!m_layouts.contains(it.key()))
            m_layouts.insert(it.key(), it.value());
    return styled;
}

bool MarkdownHighlighter::diagramSizeIsCurrent(const QString &text) const
{
    Q_UNUSED(text);
    return m_waitingDiagrams == 0;
}

std::optional<QUrl> MarkdownHighlighter::imageURL(const QString &target, const std::optional<QString> &noteFile)
{
    const QString lower = target.toLower();
    if (lower.startsWith(QLatin1String("http://")) || lower.startsWith(QLatin1String("https://"))
        || lower.startsWith(QLatin1String("data:"))) {
        QUrl url(target, QUrl::StrictMode);
        if (url.isValid())
            return url;
        const QByteArray encoded = QUrl::toPercentEncoding(target, "!$&'()*+,;=:@/?~-._");
        url = QUrl(QString::fromLatin1(encoded), QUrl::StrictMode);
        return url.isValid() ? std::optional<QUrl>(url) : std::nullopt;
    }
    const auto path = LinkPath::resolve(target, noteFile);
    if (!path)
        return std::nullopt;
    // A synced note's file is virtual: its pictures are real files in the synced picture folder.
    return QUrl::fromLocalFile(Attachments::localPath(*path));
}

namespace {

// Styles each token by the look of its kind, one function per construct, with what the pass's
// tokens share (the base font and paragraph, the code font, the drawn box's width). The pictures
// it places and those still waiting for their sizes are kept for the pass's results.
class TokenStyler
{
public:
    TokenStyler(Pass &p, const QFont &base, const QTextBlockFormat &baseParagraph)
        : p(p)
        , h(p.h)
        , storage(p.s)
        , text(p.text)
        , size(p.size)
        , theme(p.theme)
        , base(base)
        , baseParagraph(baseParagraph)
        , code(monospaced(size * looks[int(Kind::inlineCode)].size))
        , baseMetrics(base)
        , boxWidth(std::round(baseMetrics.capHeight() * boxCapHeights) + size * boxMargin)
        , linkLine(withAlpha(theme.accent(), linkUnderlineAlpha))
        , codeParagraph(baseParagraph)
    {
        codeParagraph.setLineHeight(size * codeLineSpacing, QTextBlockFormat::LineDistanceHeight);
        codeParagraph.setBottomMargin(0);
        codeParagraph.setLeftMargin(codeInset);
        codeParagraph.setTextIndent(0);
        codeParagraph.setRightMargin(codeInset);
    }

    void style(const MarkdownToken &t);

    QList<MarkdownHighlighter::Diagram> diagrams;
    QList<MarkdownHighlighter::InlineImage> images;
    int waitingDiagrams = 0;
    QList<qsizetype> waitingImages; // the image lines' starts

private:
    QString textOf(TextRange range) const { return text.mid(range.location, range.length); }
    qreal prefixWidth(TextRange range) const { return MarkdownHighlighter::prefixWidth(textOf(range), base, size); }
    // A list item's paragraph: its lines wrap under the text after the prefix.
    void listParagraph(const MarkdownToken &t, qreal indent)
    {
        QTextBlockFormat para = h.paragraphStyle(indent);
        para.setBottomMargin(size * looks[int(t.kind)].spacingAfter);
        storage.setParagraph(paragraphRange(text, t.range), para);
    }

    void heading(const MarkdownToken &t);
    void bullet(const MarkdownToken &t);
    void task(const MarkdownToken &t, const Look &look);
    void rule(const MarkdownToken &t);
    void webAddress(const MarkdownToken &t, const Look &look);
    void link(const MarkdownToken &t, const Look &look);
    void wikiLink(const MarkdownToken &t, const Look &look);
    void agentState(const MarkdownToken &t);
    void codeBlock(const MarkdownToken &t, const Look &look);
    void diagram(const MarkdownToken &t, const Look &look);
    void imageLine(const MarkdownToken &t, const Look &look);

    Pass &p;
    const MarkdownHighlighter &h;
    StyledText &storage;
    const QString &text;
    const qreal size;
    const Theme &theme;
    const QFont &base;
    const QTextBlockFormat &baseParagraph;
    const QFont code;
    const QFontMetricsF baseMetrics;
    const qreal boxWidth;
    const QColor linkLine;
    QTextBlockFormat codeParagraph;
};

void TokenStyler::style(const MarkdownToken &t)
{
    const Look &look = looks[int(t.kind)];
    switch (t.kind) {
    case Kind::heading: heading(t); break;
    case Kind::quote:
        // The marker always gives way to the drawn bar.
        p.foreground(t.markup, QColor(Qt::transparent));
        p.apply(t.text, look);
        addTrait(storage, t.text, false);
        p.add(t.kind, Decoration::of(Decoration::Kind::quote, t.range));
        break;
    case Kind::bullet: bullet(t); break;
    case Kind::numbered:
        p.apply(t.markup, look);
        listParagraph(t, prefixWidth(t.range));
        break;
    case Kind::task: task(t, look); break;
    case Kind::rule: rule(t); break;
    case Kind::bold:
    case Kind::italic:
        addTrait(storage, t.text, t.kind == Kind::bold);
        p.hideOrMute(t);
        break;
    case Kind::strike:
        storage.setFormat(t.text, [&](QTextCharFormat &f) {
            f.setFontStrikeOut(true);
            f.setForeground(p.color(look));
        });
        p.hideOrMute(t);
        break;
    case Kind::highlight:
        p.add(t.kind, Decoration::of(Decoration::Kind::mark, t.text));
        p.hideOrMute(t);
        break;
    case Kind::webAddress: webAddress(t, look); break;
    case Kind::link: link(t, look); break;
    case Kind::wikiLink: wikiLink(t, look); break;
    case Kind::marker:
    case Kind::tag:
    case Kind::assignee:
        p.apply(t.range, look);
        if (t.kind != Kind::marker)
            p.add(t.kind, Decoration::of(Decoration::Kind::pill, t.range));
        break;
    case Kind::agentState: agentState(t); break;
    case Kind::inlineCode:
        storage.setFormat(t.range, [&](QTextCharFormat &f) {
            f.setFont(code);
            f.setForeground(p.color(look));
        });
        p.add(t.kind, Decoration::of(Decoration::Kind::inlineCode, t.range));
        p.hideOrMute(t);
        break;
    case Kind::codeBlock: codeBlock(t, look); break;
    case Kind::diagram: diagram(t, look); break;
    case Kind::imageLine: imageLine(t, look); break;
    }
}

void TokenStyler::heading(const MarkdownToken &t)
{
    const HeadingLook &level = headingLooks[t.value - 1];
    p.setFont(t.range, p.font(size * level.size, level.weight));
    QTextBlockFormat para = baseParagraph;
    para.setTopMargin(size * level.spacingBefore);
    para.setLineHeight(size * headingLineSpacing, QTextBlockFormat::LineDistanceHeight);
    storage.setParagraph(t.range, para);
    if (t.markup.length > 0) {
        if (p.hides(t.range)) {
            p.hide(t.markup);
            p.add(t.kind, Decoration::heading(t.range, t.value));
        } else {
            p.foreground(t.markup, theme.muted());
        }
    }
}

void TokenStyler::bullet(const MarkdownToken &t)
{
    // The character is always drawn as a dot instead.
    storage.setFormat(t.markup, [&](QTextCharFormat &f) {
        f.setForeground(QColor(Qt::transparent));
        f.setFontLetterSpacingType(QFont::AbsoluteSpacing);
        f.setFontLetterSpacing(size * bulletKern);
    });
    p.add(t.kind, Decoration::of(Decoration::Kind::bullet, t.markup));
    listParagraph(t, size * bulletKern + prefixWidth(t.range));
}

void TokenStyler::task(const MarkdownToken &t, const Look &look)
{
    // The box is hidden and a kern leaves room for the drawn one.
    if (h.style.hideMarkup)
        p.hide(t.markup);
    else
        p.foreground(t.markup, theme.muted());
    const TextRange box = t.part;
    p.hide(box);
    storage.setFormat({box.location + 1, 1}, [&](QTextCharFormat &f) {
        f.setFontLetterSpacingType(QFont::AbsoluteSpacing);
        f.setFontLetterSpacing(boxWidth);
    });
    const TextRange indentation{t.range.location, t.markup.location - t.range.location};
    listParagraph(t, boxWidth + prefixWidth(indentation) + baseMetrics.horizontalAdvance(' '));
    const bool done = t.value != 0;
    p.add(t.kind, Decoration::checkbox(box, done));
    if (done) {
        storage.setFormat(t.text, [&](QTextCharFormat &f) {
            f.setFontStrikeOut(true);
            f.setProperty(MarkdownHighlighter::StrikeColorProperty, theme.muted());
            f.setForeground(p.color(look));
        });
    }
}

void TokenStyler::rule(const MarkdownToken &t)
{
    if (p.hides(t.range)) {
        p.foreground(t.range, QColor(Qt::transparent));
        p.add(t.kind, Decoration::of(Decoration::Kind::rule, t.range));
    } else {
        p.foreground(t.range, theme.muted());
    }
}

void TokenStyler::webAddress(const MarkdownToken &t, const Look &look)
{
    const auto url = markdownLinkURL(textOf(t.range));
    storage.setFormat(t.range, [&](QTextCharFormat &f) {
        f.setForeground(p.color(look));
        underline(f, QTextCharFormat::SingleUnderline, linkLine);
        if (url)
            setLink(f, *url);
    });
}

void TokenStyler::link(const MarkdownToken &t, const Look &look)
{
    // Drops what a bare address inside the link was given.
    storage.setFormat(t.range, removeLink);
    if (t.value)
        p.hideOrMute({t.range.location - 1, 1}, t.range);
    p.hideOrMute(t);
    const auto url = markdownLinkURL(textOf(t.part));
    storage.setFormat(t.text, [&](QTextCharFormat &f) {
        f.setForeground(p.color(look));
        underline(f, QTextCharFormat::SingleUnderline, linkLine);
        if (url)
            setLink(f, *url);
    });
}

void TokenStyler::wikiLink(const MarkdownToken &t, const Look &look)
{
    storage.setFormat(t.range, removeLink);
    p.hideOrMute(t);
    const QString title = trimmedBlanks(textOf(t.part));
    const bool resolved = h.noteTitles.contains(TextCase::lower(title));
    const auto url = NoteLink::url(title);
    storage.setFormat(t.text, [&](QTextCharFormat &f) {
        if (resolved) {
            f.setForeground(p.color(look));
            underline(f, QTextCharFormat::SingleUnderline, linkLine);
        } else {
            f.setForeground(theme.muted());
            underline(f, QTextCharFormat::DotLine, withAlpha(theme.muted(), missingLinkUnderlineAlpha));
        }
        if (url)
            setLink(f, *url);
    });
}

void TokenStyler::agentState(const MarkdownToken &t)
{
    const Look &state = agentLooks[t.value];
    p.foreground(t.range, p.color(state));
    QFont font = p.font(state);
    if (t.value == MarkdownToken::failed)
        font.setItalic(true);
    p.setFont(t.range, font);
    if (t.value == MarkdownToken::blocked)
        p.add(t.kind, Decoration::of(Decoration::Kind::mark, t.range));
}

void TokenStyler::codeBlock(const MarkdownToken &t, const Look &look)
{
    QTextCharFormat f;
    f.setFont(code);
    f.setForeground(p.color(look));
    storage.set(t.range, {f, codeParagraph, false});
    p.add(t.kind, Decoration::of(Decoration::Kind::codeBlock, t.range));
    // The fences.
    p.foreground(t.markup, theme.muted());
    p.foreground(t.closing, theme.muted());
}

// A picture once its size is known.
void TokenStyler::diagram(const MarkdownToken &t, const Look &look)
{
    if (!p.hides(t.range) || !h.diagramSize)
        return;
    const QString source = textOf(t.part);
    const auto natural = h.diagramSize(source);
    if (!natural || natural->width() <= 0 || natural->height() <= 0) {
        ++waitingDiagrams;
        return;
    }
    const qreal padding = MarkdownHighlighter::diagramPadding;
    const qreal scale = qMin((h.tableWidth - 2 * padding) / natural->width(), 1.0);
    const QSizeF drawn(std::round(natural->width() * scale), std::round(natural->height() * scale));
    storage.set(t.range, p.hiddenOnly());
    QTextBlockFormat picture;
    picture.setLineHeight(drawn.height() + 2 * padding, QTextBlockFormat::FixedHeight);
    picture.setBottomMargin(size * look.spacingAfter);
    const TextRange first = t.markup;
    storage.setParagraph(Ranges::intersection(first, t.range), picture);
    if (first.end() < t.range.end()) {
        QTextBlockFormat collapsed;
        collapsed.setLineHeight(collapsedLineHeight, QTextBlockFormat::FixedHeight);
        storage.setParagraph({first.end(), t.range.end() - first.end()}, collapsed);
    }
    p.removeDecorations(t.range);
    diagrams.append({t.range, source, drawn});
}

// A picture once its size is known.
void TokenStyler::imageLine(const MarkdownToken &t, const Look &look)
{
    const auto url = MarkdownHighlighter::imageURL(textOf(t.part), h.noteFile);
    if (!url)
        return;
    const auto natural = h.imageSize(*url);
    if (!natural || natural->width() <= 0 || natural->height() <= 0) {
        waitingImages.append(t.range.location);
        return;
    }
    qreal scale = qMin(h.tableWidth / natural->width(), 1.0);
    scale = qMin(MarkdownHighlighter::maxImageHeight / natural->height(), scale);
    const QSizeF drawn(std::round(natural->width() * scale), std::round(natural->height() * scale));
    const TextRange paragraph = paragraphRange(text, t.range);
    const qreal after = size * look.spacingAfter;
    bool revealed = false;
    if (p.hides(t.range)) {
        storage.set(t.range, p.hiddenOnly());
        QTextBlockFormat picture;
        picture.setLineHeight(drawn.height(), QTextBlockFormat::FixedHeight);
        picture.setTopMargin(size * imageSpacingBefore);
        picture.setBottomMargin(after);
        storage.setParagraph(paragraph, picture);
        p.removeDecorations(t.range);
    } else {
        p.foreground(t.range, theme.muted());
        QTextBlockFormat below = baseParagraph;
        below.setBottomMargin(size * revealedImageGap + drawn.height() + after);
        storage.setParagraph(paragraph, below);
        revealed = true;
    }
    images.append({t.range, *url, drawn, revealed, after});
}

// Tables: grids away from the cursor, muted text at it. Answers the grids laid out, by their source
// text; `last` holds the last pass's, when it ran at this width and style.
QHash<QString, MarkdownTable> layOutTables(Pass &p, QList<MarkdownTable> &tables,
                                           const QHash<QString, MarkdownTable> *last)
{
    // Most passes, and every key's, meet no table: they make no fonts for one.
    if (tables.isEmpty())
        return {};
    const qreal size = p.size;
    const QString &text = p.text;
    StyledText &storage = p.s;
    const QFont body = p.font(size * tableSize, regular);
    const QFont header = p.font(size * tableSize, semibold);
    const QFont tableCode = monospaced(size * tableCodeSize);
    QHash<QString, MarkdownTable> layouts;
    for (MarkdownTable &table : tables) {
        if (p.hides(table.range)) {
            const QString source = text.mid(table.range.location, table.range.length);
            // A table met earlier in this pass or laid out by the last one.
            const MarkdownTable *known = nullptr;
            if (auto here = layouts.constFind(source); here != layouts.constEnd())
                known = &*here;
            else if (last)
                if (auto there = last->constFind(source); there != last->constEnd())
                    known = &*there;
            if (known) {
                table.columnWidths = known->columnWidths;
                for (qsizetype i = 0; i < table.rows.size(); ++i) {
                    table.rows[i].attributed = known->rows[i].attributed;
                    table.rows[i].height = known->rows[i].height;
                }
            } else {
                table.layout(p.h.tableWidth, body, header, tableCode, p.theme.text(), p.theme.accent());
            }
            layouts.insert(source, table);
            table.rendered = true;
            storage.set(table.range, p.hiddenOnly());
            for (qsizetype i = 0; i < table.rows.size(); ++i) {
                QTextBlockFormat row;
                row.setLineHeight(table.rows[i].height, QTextBlockFormat::FixedHeight);
                row.setTopMargin(i == 0 ? size * tableSpacingBefore : 0);
                row.setBottomMargin(i == table.rows.size() - 1 ? size * tableSpacingAfter : 0);
                storage.setParagraph(paragraphRange(text, table.rows[i].range), row);
            }
            QTextBlockFormat collapsed;
            collapsed.setLineHeight(collapsedLineHeight, QTextBlockFormat::FixedHeight);
            storage.setParagraph(paragraphRange(text, table.delimiter), collapsed);
            p.removeDecorations(table.range);
        } else {
            for (qsizetype pipe : MarkdownCommands::pipes(text, table.range))
                p.foreground({pipe, 1}, p.theme.muted());
            p.foreground(table.delimiter, p.theme.muted());
            addTrait(storage, table.rows.first().range, true);
        }
    }
    return layouts;
}

} // namespace

MarkdownHighlighter::Results MarkdownHighlighter::compute(StyledText &storage, TextRange active) const
{
    Results r;
    const QString &text = storage.text();
    const QFont base = baseFont();
    const QTextBlockFormat baseParagraph = paragraphStyle(0);

    storage.setAll({m_formats->plainOf(base, style.theme.text()), baseParagraph, false});
    if (text.isEmpty()) {
        return r;
    }

    // Only the editor asks for pictures; without a way to size them, image lines are not looked for.
    const MarkdownTokenizer::Result found = MarkdownTokenizer::tokenize(text, bool(imageSize));
    Pass p(*this, *m_formats, storage, active);
    TokenStyler styler(p, base, baseParagraph);
    for (const MarkdownToken &t : found.tokens)
        styler.style(t);
    r.diagrams = std::move(styler.diagrams);
    r.waitingDiagrams = styler.waitingDiagrams;
    r.images = std::move(styler.images);
    r.waitingImages = std::move(styler.waitingImages);

    const bool layoutsValid = m_layoutStyle && *m_layoutStyle == style && m_layoutWidth == tableWidth;
    r.tables = found.tables;
    r.layouts = layOutTables(p, r.tables, layoutsValid ? &m_layouts : nullptr);
    r.fenced = found.fenced;

    p.sweepDecorations();
    r.decorations = p.decorations;
    r.passes = p.passes;
    return r;
}

namespace {

// Line feeds only split or join the lines of the window; code fences, table cells and the rarer line
// breaks can reshape text far from it.
bool breaksWindow(QStringView s)
{
    for (QChar c : s)
        if ((c != '\n' && isLineBreak(c)) || c == '`' || c == '|')
            return true;
    return false;
}

// Where one edit moved the places of the text before it: past what it removed by the change in
// length, inside that onto the end of what it added.
struct EditShift
{
    qsizetype oldEnd; // of the removed characters
    qsizetype delta;
    qsizetype addedEnd;

    // Both run over every decoration of the note on every key: kept inline, as the loops' own code.
    Q_ALWAYS_INLINE qsizetype at(qsizetype position) const
    {
        return position >= oldEnd ? position + delta : qMin(position, addedEnd);
    }
    Q_ALWAYS_INLINE TextRange range(TextRange r) const
    {
        const qsizetype start = at(r.location), end = at(r.end());
        return TextRange{start, qMax<qsizetype>(0, end - start)};
    }
};

bool startsInText(const QString &text, TextRange r)
{
    return r.location >= 0 && r.location <= text.size();
}

// The whole lines an edit restyles, in text order and merged where they touch: the edited
// paragraph and the old and new cursor paragraphs.
struct EditWindows
{
    QList<TextRange> ranges;
    qsizetype textSize = 0;

    Q_ALWAYS_INLINE bool holds(TextRange r) const
    {
        for (const TextRange &w : ranges)
            if (Ranges::overlaps(r, w)
                || Ranges::contains(w, r.location)
                // No line break ends the last line: what an edit collapsed onto the text's end is its.
                || (r.location == w.end() && w.end() == textSize))
                return true;
        return false;
    }
};

EditWindows editWindows(const QString &text, std::optional<TextRange> edit, TextRange active, TextRange lastActive,
                        const EditShift &shift)
{
    QList<TextRange> windows;
    if (edit)
        windows.append(paragraphRange(text, *edit));
    if (startsInText(text, active))
        windows.append(paragraphRange(text, {active.location, qMin(active.length, text.size() - active.location)}));
    if (startsInText(text, lastActive)) {
        const TextRange old = shift.range(lastActive);
        if (startsInText(text, old))
            windows.append(paragraphRange(text, {old.location, qMin(old.length, text.size() - old.location)}));
    }
    std::sort(windows.begin(), windows.end(),
              [](const TextRange &a, const TextRange &b) { return a.location < b.location; });
    EditWindows merged{{}, text.size()};
    for (const TextRange &w : windows) {
        if (!merged.ranges.isEmpty() && w.location <= merged.ranges.last().end())
            merged.ranges.last().length = qMax(merged.ranges.last().end(), w.end()) - merged.ranges.last().location;
        else
            merged.ranges.append(w);
    }
    return merged;
}

// Whether nothing outside the windows can change how they look, nor they how it looks: no code
// block (`fenced`, moved with the edit) or fence in them, no table in or beside them, and each
// ends a line.
bool standAlone(const QString &text, const EditWindows &windows, const QList<TextRange> &fenced)
{
    for (const TextRange &w : windows.ranges) {
        for (const TextRange &f : fenced)
            if (Ranges::overlaps(f, w) || (f.length == 0 && Ranges::contains(w, f.location)))
                return false;
        // Tables: no pipe in the window or the lines around it.
        const qsizetype before = w.location > 0 ? lineStart(text, w.location - 1) : 0;
        const TextRange after = paragraphRange(text, {w.end(), 0});
        if (QStringView(text).mid(before, after.end() - before).contains('|'))
            return false;
        for (qsizetype line = w.location; line < w.end(); line = paragraphRange(text, {line, 0}).end()) {
            if (QStringView(text).mid(line, MarkdownGrammar::codeFence.size()) == MarkdownGrammar::codeFence)
                return false;
            if (paragraphRange(text, {line, 0}).length == 0)
                break;
        }
        if (w.end() < text.size() && w.end() > 0 && !isLineBreak(text[w.end() - 1]))
            return false;
    }
    return true;
}

// A decoration with the kind of token that made it; decorations go by kind of token, then by place.
struct Tagged
{
    int pass;
    Decoration decoration;
};
bool comesBefore(int pa, const Decoration &a, int pb, const Decoration &b)
{
    return pa != pb ? pa < pb : a.range.location < b.range.location;
}

// The last call's decorations outside the windows, moved with the edit, and the windows' own
// (`fresh`, in order) slotted in among them, written into `decorations` and `passes`.
// This runs on every keystroke over every decoration of the note: one sweep that moves the kept
// ones and slots the new ones in among them, written straight into lists sized once. Most
// decorations lie wholly before or after the windows and skip the test against each of them.
// The lists are those the key before last left behind, when no one holds them any more: a long
// note's lists are then neither allocated nor faulted in anew on every key.
void mergeDecorations(const QList<Decoration> &last, const QList<int> &lastPasses, const QList<Tagged> &fresh,
                      const EditShift &shift, const EditWindows &windows, QList<Decoration> &decorations,
                      QList<int> &passes)
{
    const QList<TextRange> &merged = windows.ranges;
    // A copy of its own, which no write through the output pointers can reach: it stays in
    // registers through the loop.
    const EditShift move = shift;
    const qsizetype windowsFrom = merged.isEmpty() ? 0 : merged.first().location;
    const qsizetype windowsTo = merged.isEmpty() ? -1 : merged.last().end();
    const qsizetype lastCount = last.size();
    if (!decorations.isDetached())
        decorations = {};
    if (!passes.isDetached())
        passes = {};
    decorations.resize(lastCount + fresh.size());
    passes.resize(lastCount + fresh.size());
    Decoration *outDecoration = decorations.data();
    int *outPass = passes.data();
    const Decoration *lastDecorations = last.constData();
    const int *lastPass = lastPasses.constData();
    const Tagged *next = fresh.constData();
    const Tagged *freshEnd = next + fresh.size();
    for (qsizetype i = 0; i < lastCount; ++i) {
        Decoration d = lastDecorations[i];
        d.range = move.range(d.range);
        const bool clear = merged.isEmpty() || d.range.end() < windowsFrom || d.range.location > windowsTo;
        if (!clear && windows.holds(d.range))
            continue;
        while (next != freshEnd && comesBefore(next->pass, next->decoration, lastPass[i], d)) {
            *outDecoration++ = next->decoration;
            *outPass++ = next->pass;
            ++next;
        }
        *outDecoration++ = d;
        *outPass++ = lastPass[i];
    }
    for (; next != freshEnd; ++next) {
        *outDecoration++ = next->decoration;
        *outPass++ = next->pass;
    }
    const qsizetype written = outDecoration - decorations.constData();
    decorations.resize(written);
    passes.resize(written);
}

// Tables and diagrams wholly before the edit at `position` keep their places; the lists are shared
// with the view, so they are copied only when something in them moves.
void moveTablesAndDiagrams(QList<MarkdownTable> &tables, QList<MarkdownHighlighter::Diagram> &diagrams,
                           qsizetype position, const EditShift &shift)
{
    auto unmoved = [&](TextRange r) {
        return r.end() < position || shift.delta == 0;
    };
    for (qsizetype t = 0; t < tables.size(); ++t) {
        if (unmoved(std::as_const(tables)[t].range))
            continue;
        MarkdownTable &table = tables[t];
        table.range = shift.range(table.range);
        table.delimiter = shift.range(table.delimiter);
        for (auto &row : table.rows)
            row.range = shift.range(row.range);
    }
    for (qsizetype d = 0; d < diagrams.size(); ++d)
        if (!unmoved(std::as_const(diagrams)[d].range))
            diagrams[d].range = shift.range(diagrams[d].range);
}

} // namespace

bool MarkdownHighlighter::editsRestyleByLines() const
{
    Inputs now = inputs();
    // The width sizes only tables, pictures and diagrams: in a note without them, a new width
    // changes nothing the highlighter makes.
    if (m_tables.isEmpty() && m_images.isEmpty() && m_diagrams.isEmpty() && m_waitingImageLines.isEmpty()
        && m_waitingDiagrams == 0)
        now.tableWidth = m_lastInputs.tableWidth;
    if (!m_hasLast || !m_layoutStyle || !(*m_layoutStyle == style) || !(m_lastInputs == now))
        return false;
    // A picture that was waiting for its size may have it now, wherever its line is.
    return m_waitingImageLines.isEmpty() && m_waitingDiagrams == 0;
}

std::optional<QList<MarkdownHighlighter::Window>> MarkdownHighlighter::highlightEdit(const QString &text,
                                                                                     qsizetype position,
                                                                                     const QString &removed,
                                                                                     qsizetype added, TextRange active)
{
    if (!editsRestyleByLines())
        return std::nullopt;
    const bool edited = position >= 0;
    if (!edited) {
        position = 0;
        added = 0;
    }
    const QString none;
    const QString &gone = edited ? removed : none;
    if (position + added > text.size())
        return std::nullopt;
    if (breaksWindow(gone) || breaksWindow(QStringView(text).mid(position, added)))
        return std::nullopt;
    const EditShift shift{position + gone.size(), added - gone.size(), position + added};

    const EditWindows windows
        = editWindows(text, edited ? std::optional<TextRange>(TextRange{position, added}) : std::nullopt, active,
                      m_lastActive, shift);
    QList<TextRange> fenced;
    for (const TextRange &r : m_fenced)
        fenced.append(shift.range(r));
    if (!standAlone(text, windows, fenced))
        return std::nullopt;

    // Everything outside the windows keeps its styling; move what the last call found.
    QList<InlineImage> images;
    for (InlineImage image : m_images) {
        image.range = shift.range(image.range);
        if (!windows.holds(image.range))
            images.append(image);
    }
    QList<qsizetype> waiting;
    for (qsizetype line : m_waitingImageLines) {
        const qsizetype moved = shift.at(line);
        if (!windows.holds({moved, 1}))
            waiting.append(moved);
    }

    // The windows styled alone.
    QList<Window> result;
    QList<Tagged> fresh;
    for (const TextRange &w : windows.ranges) {
        Window window{w, StyledText(text.mid(w.location, w.length))};
        const TextRange local = startsInText(text, active) ? TextRange{active.location - w.location, active.length}
                                                           : TextRange{Ranges::notFound, 0};
        Results r = compute(window.styled, local);
        for (qsizetype i = 0; i < r.decorations.size(); ++i) {
            Decoration d = r.decorations[i];
            d.range.location += w.location;
            fresh.append({r.passes[i], d});
        }
        for (InlineImage image : r.images) {
            image.range.location += w.location;
            images.append(image);
        }
        for (qsizetype line : r.waitingImages)
            waiting.append(line + w.location);
        result.append(std::move(window));
    }
    std::stable_sort(fresh.begin(), fresh.end(), [](const Tagged &a, const Tagged &b) {
        return comesBefore(a.pass, a.decoration, b.pass, b.decoration);
    });
    mergeDecorations(m_decorations, m_passes, fresh, shift, windows, m_spareDecorations, m_sparePasses);
    std::sort(images.begin(), images.end(),
              [](const InlineImage &a, const InlineImage &b) { return a.range.location < b.range.location; });
    std::sort(waiting.begin(), waiting.end());
    moveTablesAndDiagrams(m_tables, m_diagrams, position, shift);

    m_fenced = fenced;
    std::swap(m_decorations, m_spareDecorations);
    std::swap(m_passes, m_sparePasses);
    m_images = images;
    m_waitingImageLines = waiting;
    m_lastActive = active;
    return result;
}

void MarkdownHighlighter::beginSlices()
{
    m_sliced = {};
    m_sliced.decorations.resize(qsizetype(Kind::imageLine) + 1);
    m_sliced.inputs = inputs();
    m_sliced.style = style;
}

bool MarkdownHighlighter::slicesAreCurrent() const
{
    return m_sliced.style && *m_sliced.style == style && m_sliced.inputs == inputs();
}

MarkdownHighlighter::Window MarkdownHighlighter::highlightSlice(const QString &text, qsizetype from, qsizetype length,
                                                                TextRange active)
{
    const qsizetype n = text.size();
    const QStringView view(text);
    from = qBound<qsizetype>(0, from, n);
    auto lineEnd = [&](qsizetype at) {
        if (at >= n)
            return n;
        const qsizetype feed = text.indexOf(QLatin1Char('\n'), at);
        return feed < 0 ? n : feed + 1;
    };
    // The stretch ends after a line feed where no code block is open and neither line beside the end
    // holds a pipe (a table) or a line break other than a line feed (which some constructs read as
    // a line end and others don't). Each fence closes at the first closing fence after it, so the
    // fences of a stretch that starts outside every block are those of the whole text there.
    qsizetype to = lineEnd(from + qMax<qsizetype>(1, length) - 1);
    while (to < n) {
        const QStringView stretch = view.mid(from, to - from);
        if (stretch.contains(MarkdownGrammar::codeFence)) {
            const QList<TextRange> fenced = TagParser::codeRanges(stretch.toString()).fenced;
            if (!fenced.isEmpty() && fenced.last().end() >= stretch.size()) {
                // Open at the end: the stretch grows until the block closes, twice as long each time.
                to = lineEnd(to + (to - from));
                continue;
            }
        }
        const qsizetype lastStart = text.lastIndexOf(QLatin1Char('\n'), to - 2) + 1;
        const qsizetype nextEnd = lineEnd(to);
        bool joined = false;
        for (qsizetype i = lastStart; i < nextEnd && !joined; ++i)
            joined = text[i] == '|' || (text[i] != '\n' && isLineBreak(text[i]));
        if (!joined)
            break;
        // Past the table (or the odd line break) and every line with a pipe after it.
        to = nextEnd;
        while (to < n) {
            const qsizetype end = lineEnd(to);
            if (!view.mid(to, end - to).contains('|'))
                break;
            to = end;
        }
    }
    to = qMin(to, n);

    Sliced::Mark mark{from,
                      m_sliced.found.waitingDiagrams,
                      m_sliced.found.tables.size(),
                      m_sliced.found.diagrams.size(),
                      m_sliced.found.images.size(),
                      m_sliced.found.waitingImages.size(),
                      m_sliced.found.fenced.size(),
                      {}};
    for (const QList<Decoration> &kind : std::as_const(m_sliced.decorations))
        mark.decorations.append(kind.size());
    m_sliced.marks.append(std::move(mark));

    Window window{{from, to - from}, StyledText(text.mid(from, to - from))};
    const bool known = active.location >= 0 && active.location <= n;
    Results r = compute(window.styled,
                        known ? TextRange{active.location - from, active.length} : TextRange{Ranges::notFound, 0});
    Results &all = m_sliced.found;
    for (qsizetype i = 0; i < r.decorations.size(); ++i)
        m_sliced.decorations[r.passes[i]].append(r.decorations[i]);
    all.tables += std::move(r.tables);
    all.diagrams += std::move(r.diagrams);
    all.images += std::move(r.images);
    all.waitingImages += r.waitingImages;
    all.fenced += r.fenced;
    all.waitingDiagrams += r.waitingDiagrams;
    // Laid-out tables are found again by their text, as a whole highlight finds them.
    for (auto it = r.layouts.cbegin(); it != r.layouts.cend(); ++it)
        all.layouts.insert(it.key(), it.value());
    return window;
}

qsizetype MarkdownHighlighter::rewindSlices(qsizetype position)
{
    if (m_sliced.marks.isEmpty())
        return 0;
    // The slices that start before `position`; the last of them reaches it (a slice ending right
    // before it too: an edit at a line's start can join that line to the one before).
    qsizetype before = 0;
    while (before < m_sliced.marks.size() && m_sliced.marks[before].start < position)
        ++before;
    const qsizetype kept = qMax<qsizetype>(0, before - 1);
    const Sliced::Mark mark = m_sliced.marks[kept];
    Results &all = m_sliced.found;
    all.waitingDiagrams = mark.waitingDiagrams;
    all.tables.resize(mark.tables);
    all.diagrams.resize(mark.diagrams);
    all.images.resize(mark.images);
    all.waitingImages.resize(mark.waitingImages);
    all.fenced.resize(mark.fenced);
    for (qsizetype k = 0; k < m_sliced.decorations.size(); ++k)
        m_sliced.decorations[k].resize(mark.decorations.value(k));
    m_sliced.marks.resize(kept);
    return mark.start;
}

MarkdownHighlighter::Results MarkdownHighlighter::Sliced::placed() const
{
    Results r = found;
    qsizetype count = 0;
    for (const QList<Decoration> &kind : decorations)
        count += kind.size();
    r.decorations.reserve(count);
    r.passes.reserve(count);
    for (qsizetype k = 0; k < decorations.size(); ++k) {
        const qsizetype first = r.decorations.size();
        r.decorations += decorations[k];
        r.passes.insert(r.passes.size(), decorations[k].size(), int(k));
        for (qsizetype m = 0; m < marks.size(); ++m) {
            const qsizetype end = m + 1 < marks.size() ? marks[m + 1].decorations.value(k) : decorations[k].size();
            moveFinds(r.decorations, first + marks[m].decorations.value(k), first + end, marks[m].start);
        }
    }
    auto place = [&](auto &list, qsizetype Mark::*size) {
        for (qsizetype m = 0; m < marks.size(); ++m)
            moveFinds(list, marks[m].*size, m + 1 < marks.size() ? marks[m + 1].*size : list.size(), marks[m].start);
    };
    place(r.tables, &Mark::tables);
    place(r.diagrams, &Mark::diagrams);
    place(r.images, &Mark::images);
    place(r.waitingImages, &Mark::waitingImages);
    place(r.fenced, &Mark::fenced);
    return r;
}

bool MarkdownHighlighter::editSlices(qsizetype position, qsizetype removed, qsizetype added, qsizetype slicedTo)
{
    const TextRange lines = m_linesOf;
    const QList<Sliced::Mark> &marks = m_sliced.marks;
    if (lines.location < 0 || marks.isEmpty() || position < lines.location || position + added > lines.end())
        return false;
    const qsizetype delta = added - removed;
    qsizetype k = marks.size() - 1;
    while (k > 0 && marks[k].start > lines.location)
        --k;
    const bool last = k + 1 == marks.size();
    // The lines before the edit lay within slice k.
    if (marks[k].start > lines.location || lines.end() - delta > (last ? slicedTo : marks[k + 1].start))
        return false;
    // Waiting pictures are counted, not placed: a slice that has any is styled again.
    const Results &fresh = m_linesFound;
    Results &all = m_sliced.found;
    const Sliced::Mark &mark = marks[k];
    if (fresh.waitingDiagrams > 0 || !fresh.waitingImages.isEmpty()
        || (last ? all.waitingDiagrams : marks[k + 1].waitingDiagrams) != mark.waitingDiagrams
        || (last ? all.waitingImages.size() : marks[k + 1].waitingImages) != mark.waitingImages)
        return false;

    // Within the slice, from its start: the finds outside the lines move with the edit, those of the
    // lines take the place of what was found there, as highlightEditedLines() merges them.
    const qsizetype start = mark.start;
    const TextRange at{lines.location - start, lines.length};
    const qsizetype edit = position - start, oldEnd = edit + removed;
    const auto shift = [&](TextRange r) {
        const auto moved = [&](qsizetype p) {
            return p >= oldEnd ? p + delta : qMin(p, edit + added);
        };
        const qsizetype from = moved(r.location), to = moved(r.end());
        return TextRange{from, qMax<qsizetype>(0, to - from)};
    };
    const auto outside = [&](TextRange r) {
        return !Ranges::overlaps(r, at) && !Ranges::contains(at, r.location);
    };
    const auto toSlice = [start](TextRange r) {
        r.location -= start;
        return r;
    };
    // Answers how many more finds the slice holds.
    const auto patch = [&](auto &list, qsizetype from, qsizetype to, auto found) {
        using Find = std::decay_t<decltype(list.front())>;
        for (Find &f : found)
            moveFind(f, toSlice);
        QList<Find> merged;
        merged.reserve(to - from + found.size());
        qsizetype n = 0;
        for (qsizetype i = from; i < to; ++i) {
            Find item = list[i];
            moveFind(item, shift);
            if (!outside(rangeOf(item)))
                continue;
            while (n < found.size() && rangeOf(found[n]).location < rangeOf(item).location)
                merged.append(found[n++]);
            merged.append(std::move(item));
        }
        while (n < found.size())
            merged.append(found[n++]);
        const qsizetype grown = merged.size() - (to - from);
        if (grown > 0)
            list.insert(to, grown, Find{});
        else if (grown < 0)
            list.remove(from + merged.size(), -grown);
        std::move(merged.begin(), merged.end(), list.begin() + from);
        return grown;
    };
    QList<qsizetype> decorationsGrown;
    for (qsizetype kind = 0; kind < m_sliced.decorations.size(); ++kind) {
        QList<Decoration> found;
        for (qsizetype i = 0; i < fresh.decorations.size(); ++i)
            if (fresh.passes[i] == kind)
                found.append(fresh.decorations[i]);
        QList<Decoration> &list = m_sliced.decorations[kind];
        decorationsGrown.append(patch(list, mark.decorations.value(kind),
                                      last ? list.size() : marks[k + 1].decorations.value(kind), found));
    }
    auto patchList = [&](auto &list, qsizetype Sliced::Mark::*size, const auto &found) {
        return patch(list, mark.*size, last ? list.size() : marks[k + 1].*size, found);
    };
    const qsizetype tables = patchList(all.tables, &Sliced::Mark::tables, fresh.tables);
    const qsizetype diagrams = patchList(all.diagrams, &Sliced::Mark::diagrams, fresh.diagrams);
    const qsizetype images = patchList(all.images, &Sliced::Mark::images, fresh.images);
    const qsizetype fenced = patchList(all.fenced, &Sliced::Mark::fenced, fresh.fenced);
    for (auto it = fresh.layouts.cbegin(); it != fresh.layouts.cend(); ++it)
        all.layouts.insert(it.key(), it.value());
    // The slices after move by their starts and hold their finds from further on in the lists.
    for (qsizetype m = k + 1; m < m_sliced.marks.size(); ++m) {
        Sliced::Mark &after = m_sliced.marks[m];
        after.start += delta;
        after.tables += tables;
        after.diagrams += diagrams;
        after.images += images;
        after.fenced += fenced;
        for (qsizetype kind = 0; kind < after.decorations.size(); ++kind)
            after.decorations[kind] += decorationsGrown.value(kind);
    }
    m_linesOf = {Ranges::notFound, 0};
    return true;
}

void MarkdownHighlighter::keepSlices(TextRange active)
{
    keep(m_sliced.placed(), active, false);
}

void MarkdownHighlighter::finishSlices(TextRange active)
{
    const Results r = m_sliced.placed();
    m_sliced = {};
    keep(r, active, true);
}
