#include "markdown/MarkdownHighlighter.h"
#include "platform/Pattern.h"

#include "platform/TextTrim.h"

#include "markdown/LinkURL.h"
#include "notes/LinkPath.h"
#include "notes/NoteLink.h"
#include "notes/NoteTask.h"
#include "notes/TagParser.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace {

constexpr QFont::Weight regular = QFont::Normal, medium = QFont::Medium, semibold = QFont::DemiBold, bold = QFont::Bold;

QRegularExpression lines(const char *pattern)
{
    return compilePattern(QString::fromUtf8(pattern), QRegularExpression::MultilineOption);
}

struct Patterns
{
    QRegularExpression heading = lines(R"(^(#{1,6})([ \t]+)(.*)$)");
    QRegularExpression bold = lines(R"((\*\*|__)(?=\S)(.+?)(?<=\S)\1)");
    QRegularExpression italic = lines(R"((?<![\*\w])(\*|_)(?![\s\*_])(.+?)(?<![\s\*_])\1(?![\*\w]))");
    QRegularExpression strike = lines(R"((~~)(?=\S)(.+?)(?<=\S)~~)");
    QRegularExpression mark = lines(R"((==)(?=\S)(.+?)(?<=\S)==)");
    QRegularExpression link = lines(R"((\[)([^\]\n]+)(\]\(([^)\s]+)(?:\s+"[^"\n]*")?\)))");
    QRegularExpression url = lines(R"((?<![(\[<])\bhttps?://[^\s<>()\[\]]+[^\s<>()\[\].,;:!?'"])");
    QRegularExpression quote = lines(R"(^(>[ \t]?)(.*)$)");
    QRegularExpression bullet = lines(R"(^([ \t]*)([-*+])([ \t]+)(?!\[[ xX]\]))");
    QRegularExpression numbered = lines(R"(^([ \t]*)(\d+\.)([ \t]+))");
    QRegularExpression assignee = lines(R"(^[ \t]*[-*+][ \t]+\[[ xX]\][ \t]+(@[A-Za-z][\w.-]*)(?=\s|$))");
    QRegularExpression agentState = lines(R"(\s@(working|blocked|failed)(?:\([^)\n]*\))?)");
    QRegularExpression task = lines(R"(^([ \t]*)([-*+][ \t]+)(\[([ xX])\])([ \t]+.*)?$)");
    QRegularExpression wikiLink = lines(R"(\[\[([^\[\]|\n]+)(?:\|([^\[\]\n]+))?\]\])");
    QRegularExpression imageLine = lines(
        R"(^[ \t]*\[?!\[([^\]\n]*)\]\(<?([^)\s>]+)>?(?:[ \t]+"[^"\n]*")?\)(?:\]\(((?:\\.|[^)\s\\])+)(?:[ \t]+"[^"\n]*")?\))?[ \t]*$)");
    QRegularExpression rule = lines(R"(^(?:-{3,}|\*{3,}|_{3,})[ \t]*$)");
    QRegularExpression pipe{QStringLiteral(R"((?<!\\)\|)")};
};

const Patterns &patterns()
{
    static const Patterns p;
    return p;
}

TextRange rangeOf(const QRegularExpressionMatch &m, int group = 0)
{
    return {m.capturedStart(group), m.capturedLength(group)};
}

bool took(const QRegularExpressionMatch &m, int group)
{
    return m.capturedStart(group) >= 0;
}

QColor withAlpha(QColor c, qreal alpha)
{
    c.setAlphaF(alpha);
    return c;
}

bool isLineBreak(QChar c)
{
    return c == '\n' || c == '\r' || c == QChar(0x2028) || c == QChar(0x2029);
}

qsizetype lineStart(const QString &text, qsizetype position)
{
    while (position > 0 && !isLineBreak(text[position - 1]))
        --position;
    return position;
}

// From the start of the first line to the end of the last line, line break included.
TextRange paragraphRange(const QString &text, TextRange range)
{
    const qsizetype start = lineStart(text, qMin(range.location, text.size()));
    qsizetype end = qMax(range.end(), range.location);
    if (range.length > 0)
        end = range.end() - 1;
    while (end < text.size() && !isLineBreak(text[end]))
        ++end;
    if (end < text.size()) {
        if (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n')
            ++end;
        ++end;
    }
    return {start, end - start};
}

// The line holding a position, without its line break.
TextRange lineRange(const QString &text, qsizetype position)
{
    const qsizetype start = lineStart(text, position);
    qsizetype end = qMax(start, position);
    while (end < text.size() && !isLineBreak(text[end]))
        ++end;
    return {start, end - start};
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

// One call's shared state: the text, the skip list, the hidden style and the decorations so far.
class Pass
{
public:
    Pass(const MarkdownHighlighter &h, StyledText &storage, TextRange active)
        : h(h)
        , s(storage)
        , text(storage.text())
        , active(active)
        , size(h.style.size)
        , theme(h.style.theme)
    {
        QFont hiddenFont;
        hiddenFont.setPointSizeF(0.1);
        hidden.setFont(hiddenFont);
        hidden.setForeground(QColor(Qt::transparent));
        const auto code = TagParser::codeRanges(text);
        fenced = code.fenced;
        inlineCode = code.inlineSpans;
        skipList = fenced + inlineCode;
        sortedSkip = skipList;
        std::sort(sortedSkip.begin(), sortedSkip.end(),
                  [](const TextRange &a, const TextRange &b) { return a.location < b.location; });
        for (const auto &r : sortedSkip)
            longestSkip = qMax(longestSkip, r.length);
    }

    const MarkdownHighlighter &h;
    StyledText &s;
    const QString &text;
    const TextRange active;
    const qreal size;
    const Theme &theme;
    QTextCharFormat hidden;
    QList<TextRange> fenced, inlineCode, skipList, sortedSkip;
    qsizetype longestSkip = 0;
    QList<Decoration> decorations;
    QList<int> passes; // the pass that produced each decoration
    QList<TextRange> wikiRanges;

    void add(int pass, const Decoration &d)
    {
        decorations.append(d);
        passes.append(pass);
    }

    QFont font(qreal pointSize, QFont::Weight weight) const { return h.style.font.font(pointSize, weight); }

    bool overlapsSkip(TextRange r) const
    {
        if (r.length <= 0)
            return false;
        // Ranges starting before r.end() that could reach into r.
        auto it = std::lower_bound(sortedSkip.begin(), sortedSkip.end(), r.end(),
                                   [](const TextRange &a, qsizetype v) { return a.location < v; });
        while (it != sortedSkip.begin()) {
            --it;
            if (it->location + longestSkip <= r.location)
                break;
            if (Ranges::overlaps(*it, r))
                return true;
        }
        return false;
    }
    bool insideSkip(qsizetype position) const { return overlapsSkip({position, 1}); }

    bool skipFirstCharacter(const QRegularExpressionMatch &m) const
    {
        return m.capturedLength(0) == 0 || insideSkip(m.capturedStart(0));
    }
    bool skipDelimiters(const QRegularExpressionMatch &m) const
    {
        const qsizetype n = m.capturedLength(1);
        if (n == 0)
            return true;
        return overlapsSkip({m.capturedStart(0), n}) || overlapsSkip({m.capturedEnd(0) - n, n});
    }
    bool skipOverlap(const QRegularExpressionMatch &m) const { return overlapsSkip(rangeOf(m)); }

    bool away(TextRange span) const
    {
        if (Ranges::overlaps(span, active))
            return false;
        if (Ranges::contains(active, span.location))
            return false;
        return !(active.length == 0 && active.location == span.location);
    }
    bool hides(TextRange span) const { return h.style.hideMarkup && away(span); }

    // Setting a font writes a dozen properties one by one; most runs share a few formats, so each
    // distinct result is made once per pass and then shared.
    struct Memo
    {
        QTextCharFormat from;
        QFont font;
        bool hiding;
        QTextCharFormat to;
    };
    QList<Memo> memo;
    QTextCharFormat withFont(const QTextCharFormat &f, const QFont &font, bool hiding)
    {
        for (const Memo &m : memo)
            if (m.hiding == hiding && m.font == font && m.from == f)
                return m.to;
        QTextCharFormat to = f;
        to.setFont(font);
        if (hiding)
            to.setForeground(hidden.foreground());
        if (memo.size() >= 24)
            memo.removeLast();
        memo.prepend({f, font, hiding, to});
        return to;
    }

    void hide(TextRange r)
    {
        const QFont font = hidden.font();
        s.setFormat(r, [this, &font](QTextCharFormat &f) { f = withFont(f, font, true); });
    }
    QList<std::pair<QTextCharFormat, QTextCharFormat>> colored;
    QColor coloredWith;
    void foreground(TextRange r, const QColor &c)
    {
        if (c != coloredWith) {
            colored.clear();
            coloredWith = c;
        }
        s.setFormat(r, [this, &c](QTextCharFormat &f) {
            for (const auto &[from, to] : colored)
                if (from == f) {
                    f = to;
                    return;
                }
            const QTextCharFormat from = f;
            f.setForeground(c);
            if (colored.size() >= 16)
                colored.removeLast();
            colored.prepend({from, f});
        });
    }
    void setFont(TextRange r, const QFont &font)
    {
        s.setFormat(r, [this, &font](QTextCharFormat &f) { f = withFont(f, font, false); });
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
        std::sort(covered.begin(), covered.end(),
                  [](const TextRange &a, const TextRange &b) { return a.location < b.location; });
        qsizetype longest = 0;
        for (const auto &r : covered)
            longest = qMax(longest, r.length);
        auto hit = [&](const TextRange &d) {
            auto it = std::lower_bound(covered.begin(), covered.end(), d.end(),
                                       [](const TextRange &a, qsizetype v) { return a.location < v; });
            while (it != covered.begin()) {
                --it;
                if (it->location + longest <= d.location)
                    break;
                if (Ranges::overlaps(*it, d))
                    return true;
            }
            return false;
        };
        qsizetype kept = 0;
        for (qsizetype i = 0; i < decorations.size(); ++i) {
            if (hit(decorations[i].range))
                continue;
            decorations[kept] = decorations[i];
            passes[kept++] = passes[i];
        }
        decorations.resize(kept);
        passes.resize(kept);
    }

    template<class F>
    void each(const QRegularExpression &rx, F &&f)
    {
        auto it = rx.globalMatch(text);
        while (it.hasNext())
            f(it.next());
    }
};

} // namespace

MarkdownHighlighter::MarkdownHighlighter(const EditorStyle &style) : style(style) { }

QFont MarkdownHighlighter::baseFont() const
{
    return style.font.font(style.size, regular);
}

QTextBlockFormat MarkdownHighlighter::paragraphStyle(qreal indent) const
{
    QTextBlockFormat p;
    p.setLineHeight((style.lineHeight - 1) * style.size, QTextBlockFormat::LineDistanceHeight);
    p.setBottomMargin(style.size * 0.3);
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
    return QFontMetricsF(font).horizontalAdvance(rest) + tabs * size * 1.6;
}

QList<Decoration> MarkdownHighlighter::highlight(StyledText &storage, TextRange active)
{
    Results r = compute(storage, active);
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
    m_hasLast = true;
    return r.decorations;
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
    return QUrl::fromLocalFile(*path);
}

MarkdownHighlighter::Results MarkdownHighlighter::compute(StyledText &storage, TextRange active) const
{
    Results r;
    const QString &text = storage.text();
    const qreal size = style.size;
    const Theme &theme = style.theme;
    const QFont base = baseFont();
    const QTextBlockFormat baseParagraph = paragraphStyle(0);

    // 0. Reset.
    QTextCharFormat plain;
    plain.setFont(base);
    plain.setForeground(theme.text());
    storage.setAll({plain, baseParagraph, false});
    if (text.isEmpty()) {
        return r;
    }

    Pass p(*this, storage, active);
    const Patterns &rx = patterns();
    const QFont code = monospaced(size * 0.86);
    const QFontMetricsF baseMetrics(base);

    // 1. Headings.
    p.each(rx.heading, [&](const QRegularExpressionMatch &m) {
        if (p.skipFirstCharacter(m))
            return;
        static constexpr qreal factors[] = {1.55, 1.3, 1.15, 1.05, 1.0, 1.0};
        const int level = int(m.capturedLength(1));
        const TextRange whole = rangeOf(m);
        p.setFont(whole, p.font(size * factors[level - 1], level <= 2 ? bold : semibold));
        QTextBlockFormat para = baseParagraph;
        para.setTopMargin(size * (level <= 2 ? 0.9 : 0.5));
        para.setLineHeight(size * 0.15, QTextBlockFormat::LineDistanceHeight);
        storage.setParagraph(whole, para);
        const TextRange markup{whole.location, m.capturedStart(3) - whole.location};
        if (markup.length > 0) {
            if (p.hides(whole)) {
                p.hide(markup);
                p.add(1, Decoration::heading(whole, level));
            } else {
                p.foreground(markup, theme.muted());
            }
        }
    });

    // 2. Block quotes.
    p.each(rx.quote, [&](const QRegularExpressionMatch &m) {
        if (p.skipFirstCharacter(m))
            return;
        p.foreground(rangeOf(m, 1), QColor(Qt::transparent));
        p.foreground(rangeOf(m, 2), withAlpha(theme.text(), 0.72));
        addTrait(storage, rangeOf(m, 2), false);
        p.add(2, Decoration::of(Decoration::Kind::quote, rangeOf(m)));
    });

    // 3. Bullets: the character is always drawn as a dot instead.
    p.each(rx.bullet, [&](const QRegularExpressionMatch &m) {
        if (p.skipFirstCharacter(m))
            return;
        const TextRange mark = rangeOf(m, 2);
        storage.setFormat(mark, [&](QTextCharFormat &f) {
            f.setForeground(QColor(Qt::transparent));
            f.setFontLetterSpacingType(QFont::AbsoluteSpacing);
            f.setFontLetterSpacing(size * 0.3);
        });
        p.add(3, Decoration::of(Decoration::Kind::bullet, mark));
        QTextBlockFormat para = paragraphStyle(size * 0.3 + prefixWidth(m.captured(0), base, size));
        para.setBottomMargin(size * 0.12);
        storage.setParagraph(paragraphRange(text, rangeOf(m)), para);
    });

    // 4. Numbered items.
    p.each(rx.numbered, [&](const QRegularExpressionMatch &m) {
        if (p.skipFirstCharacter(m))
            return;
        const TextRange number = rangeOf(m, 2);
        p.foreground(number, theme.accent());
        p.setFont(number, p.font(size, medium));
        QTextBlockFormat para = paragraphStyle(prefixWidth(m.captured(0), base, size));
        para.setBottomMargin(size * 0.12);
        storage.setParagraph(paragraphRange(text, rangeOf(m)), para);
    });

    // 5. To-dos: the box is hidden and a kern leaves room for the drawn one.
    const qreal boxWidth = std::round(baseMetrics.capHeight() * 1.35) + size * 0.35;
    p.each(rx.task, [&](const QRegularExpressionMatch &m) {
        if (p.skipFirstCharacter(m))
            return;
        if (style.hideMarkup)
            p.hide(rangeOf(m, 2));
        else
            p.foreground(rangeOf(m, 2), theme.muted());
        const TextRange box = rangeOf(m, 3);
        p.hide(box);
        storage.setFormat({box.location + 1, 1}, [&](QTextCharFormat &f) {
            f.setFontLetterSpacingType(QFont::AbsoluteSpacing);
            f.setFontLetterSpacing(boxWidth);
        });
        const bool open = m.captured(4) == QLatin1String(" ");
        QTextBlockFormat para
            = paragraphStyle(boxWidth + prefixWidth(m.captured(1), base, size) + baseMetrics.horizontalAdvance(' '));
        para.setBottomMargin(size * 0.12);
        storage.setParagraph(paragraphRange(text, rangeOf(m)), para);
        p.add(5, Decoration::checkbox(box, !open));
        if (!open && took(m, 5)) {
            qsizetype start = m.capturedStart(5);
            while (start < m.capturedEnd(5) && (text[start] == ' ' || text[start] == '\t'))
                ++start;
            storage.setFormat({start, m.capturedEnd(5) - start}, [&](QTextCharFormat &f) {
                f.setFontStrikeOut(true);
                f.setProperty(StrikeColorProperty, theme.muted());
                f.setForeground(withAlpha(theme.text(), 0.45));
            });
        }
    });

    // 6. Thematic breaks.
    p.each(rx.rule, [&](const QRegularExpressionMatch &m) {
        if (p.skipFirstCharacter(m))
            return;
        if (p.hides(rangeOf(m))) {
            p.foreground(rangeOf(m), QColor(Qt::transparent));
            p.add(6, Decoration::of(Decoration::Kind::rule, rangeOf(m)));
        } else {
            p.foreground(rangeOf(m), theme.muted());
        }
    });

    auto delimiters = [&](const QRegularExpressionMatch &m) {
        const qsizetype n = m.capturedLength(1);
        p.hideOrMute({m.capturedStart(0), n}, rangeOf(m));
        p.hideOrMute({m.capturedEnd(0) - n, n}, rangeOf(m));
    };

    // 7-10. Bold, italic, strike-through, highlight.
    p.each(rx.bold, [&](const QRegularExpressionMatch &m) {
        if (p.skipDelimiters(m))
            return;
        addTrait(storage, rangeOf(m, 2), true);
        delimiters(m);
    });
    p.each(rx.italic, [&](const QRegularExpressionMatch &m) {
        if (p.skipDelimiters(m))
            return;
        addTrait(storage, rangeOf(m, 2), false);
        delimiters(m);
    });
    p.each(rx.strike, [&](const QRegularExpressionMatch &m) {
        if (p.skipDelimiters(m))
            return;
        storage.setFormat(rangeOf(m, 2), [&](QTextCharFormat &f) {
            f.setFontStrikeOut(true);
            f.setForeground(withAlpha(theme.text(), 0.55));
        });
        delimiters(m);
    });
    p.each(rx.mark, [&](const QRegularExpressionMatch &m) {
        if (p.skipDelimiters(m))
            return;
        p.add(10, Decoration::of(Decoration::Kind::mark, rangeOf(m, 2)));
        delimiters(m);
    });

    const QColor linkLine = withAlpha(theme.accent(), 0.35);

    // 11. Bare web addresses.
    p.each(rx.url, [&](const QRegularExpressionMatch &m) {
        if (p.skipOverlap(m))
            return;
        const auto url = markdownLinkURL(m.captured(0));
        storage.setFormat(rangeOf(m), [&](QTextCharFormat &f) {
            f.setForeground(theme.accent());
            underline(f, QTextCharFormat::SingleUnderline, linkLine);
            if (url)
                setLink(f, *url);
        });
    });

    // 12. Markdown links.
    p.each(rx.link, [&](const QRegularExpressionMatch &m) {
        if (p.skipOverlap(m))
            return;
        const TextRange whole = rangeOf(m);
        storage.setFormat(whole, removeLink);
        if (whole.location > 0 && text[whole.location - 1] == '!')
            p.hideOrMute({whole.location - 1, 1}, whole);
        p.hideOrMute(rangeOf(m, 1), whole);
        p.hideOrMute(rangeOf(m, 3), whole);
        const auto url = markdownLinkURL(m.captured(4));
        storage.setFormat(rangeOf(m, 2), [&](QTextCharFormat &f) {
            f.setForeground(theme.accent());
            underline(f, QTextCharFormat::SingleUnderline, linkLine);
            if (url)
                setLink(f, *url);
        });
    });

    // 13. Wiki links.
    p.each(rx.wikiLink, [&](const QRegularExpressionMatch &m) {
        if (p.skipOverlap(m))
            return;
        const TextRange whole = rangeOf(m);
        p.wikiRanges.append(whole);
        const TextRange shown = took(m, 2) ? rangeOf(m, 2) : rangeOf(m, 1);
        storage.setFormat(whole, removeLink);
        p.hideOrMute({whole.location, shown.location - whole.location}, whole);
        p.hideOrMute({whole.end() - 2, 2}, whole);
        const QString title = trimmedBlanks(m.captured(1));
        const bool resolved = noteTitles.contains(title.toLower());
        const auto url = NoteLink::url(title);
        storage.setFormat(shown, [&](QTextCharFormat &f) {
            if (resolved) {
                f.setForeground(theme.accent());
                underline(f, QTextCharFormat::SingleUnderline, linkLine);
            } else {
                f.setForeground(theme.muted());
                underline(f, QTextCharFormat::DotLine, withAlpha(theme.muted(), 0.6));
            }
            if (url)
                setLink(f, *url);
        });
    });

    // 14. To-do markers, wherever they stand. Each line is searched by itself, so an argument left
    // open while typing ("@due(") does not reach down to the next ")" lines below.
    const QFont markerFont = p.font(size * 0.8, medium);
    for (qsizetype line = 0; line < text.size();) {
        const TextRange current = lineRange(text, line);
        const QStringView view = QStringView(text).mid(current.location, current.length);
        if (view.contains('@')) {
            auto it = NoteTask::markerRx().globalMatch(view);
            while (it.hasNext()) {
                const auto m = it.next();
                const TextRange r{current.location + m.capturedStart(0), m.capturedLength(0)};
                if (r.length == 0 || p.overlapsSkip(r))
                    continue;
                p.foreground(r, theme.muted());
                p.setFont(r, markerFont);
            }
        }
        line = paragraphRange(text, {current.location, 0}).end();
        if (line <= current.location)
            break;
    }

    // 15. Assignees.
    p.each(rx.assignee, [&](const QRegularExpressionMatch &m) {
        if (p.skipOverlap(m))
            return;
        p.foreground(rangeOf(m, 1), theme.accent());
        p.add(15, Decoration::of(Decoration::Kind::pill, rangeOf(m, 1)));
    });

    // 16. Agent states.
    p.each(rx.agentState, [&](const QRegularExpressionMatch &m) {
        if (p.skipOverlap(m))
            return;
        const TextRange r{m.capturedStart(0) + 1, m.capturedLength(0) - 1};
        const QString state = m.captured(1);
        if (state == QLatin1String("blocked")) {
            p.foreground(r, theme.text());
            p.setFont(r, p.font(size * 0.85, semibold));
            p.add(16, Decoration::of(Decoration::Kind::mark, r));
        } else if (state == QLatin1String("working")) {
            p.foreground(r, theme.accent());
            p.setFont(r, p.font(size * 0.8, semibold));
        } else {
            // A slant stands in for the obliqueness the platform's formats cannot carry.
            QFont slanted = p.font(size * 0.8, medium);
            slanted.setItalic(true);
            p.foreground(r, theme.muted());
            p.setFont(r, slanted);
        }
    });

    // 17. Tags, except inside wiki links.
    for (const auto &tag : TagParser::matches(text, p.skipList)) {
        const bool inWiki = std::any_of(p.wikiRanges.begin(), p.wikiRanges.end(),
                                        [&](const TextRange &w) { return Ranges::overlaps(w, tag.range); });
        if (inWiki)
            continue;
        p.foreground(tag.range, theme.accent());
        p.add(17, Decoration::of(Decoration::Kind::pill, tag.range));
    }

    // 18. Code spans.
    for (const TextRange &span : p.inlineCode) {
        storage.setFormat(span, [&](QTextCharFormat &f) {
            f.setFont(code);
            f.setForeground(theme.text());
        });
        p.add(18, Decoration::of(Decoration::Kind::inlineCode, span));
        p.hideOrMute({span.location, 1}, span);
        p.hideOrMute({span.end() - 1, 1}, span);
    }

    // 19. Fenced code blocks.
    QTextBlockFormat codeParagraph = baseParagraph;
    codeParagraph.setLineHeight(size * 0.25, QTextBlockFormat::LineDistanceHeight);
    codeParagraph.setBottomMargin(0);
    codeParagraph.setLeftMargin(14);
    codeParagraph.setTextIndent(0);
    codeParagraph.setRightMargin(14);
    for (const TextRange &block : p.fenced) {
        QTextCharFormat f;
        f.setFont(code);
        f.setForeground(theme.text());
        storage.set(block, {f, codeParagraph, false});
        p.add(19, Decoration::of(Decoration::Kind::codeBlock, block));
        const TextRange first = Ranges::intersection(lineRange(text, block.location), block);
        p.foreground(first, theme.muted());
        if (block.length > 0) {
            const TextRange last = Ranges::intersection(lineRange(text, block.end() - 1), block);
            if (last.location != first.location && text.mid(last.location, 3) == QLatin1String("```"))
                p.foreground(last, theme.muted());
        }
    }

    // 20. Diagram blocks become pictures once their size is known.
    QList<Diagram> diagrams;
    for (const TextRange &block : p.fenced) {
        if (!p.hides(block))
            continue;
        const TextRange first = lineRange(text, block.location);
        const QString fence = text.mid(first.location, first.length).trimmed().toLower();
        if (!fence.startsWith(QLatin1String("```mermaid")))
            continue;
        const qsizetype end = block.end();
        qsizetype bodyEnd = end;
        const TextRange last = lineRange(text, qMax(block.location, end - 1));
        if (last.location != first.location) {
            const QString closing = trimmedBlanks(text.mid(last.location, last.length));
            if (closing.startsWith(fence.left(3)))
                bodyEnd = last.location;
        }
        const qsizetype bodyStart = paragraphRange(text, {first.location, 0}).end();
        if (bodyEnd - bodyStart <= 0)
            continue;
        const QString source = text.mid(bodyStart, bodyEnd - bodyStart);
        if (!diagramSize)
            continue;
        const auto natural = diagramSize(source);
        if (!natural || natural->width() <= 0 || natural->height() <= 0) {
            ++r.waitingDiagrams;
            continue;
        }
        const qreal scale = qMin((tableWidth - 2 * diagramPadding) / natural->width(), 1.0);
        const QSizeF drawn(std::round(natural->width() * scale), std::round(natural->height() * scale));
        storage.set(block, p.hiddenOnly());
        QTextBlockFormat picture;
        picture.setLineHeight(drawn.height() + 2 * diagramPadding, QTextBlockFormat::FixedHeight);
        picture.setBottomMargin(size * 0.6);
        storage.setParagraph(Ranges::intersection(first, block), picture);
        if (first.end() < end) {
            QTextBlockFormat collapsed;
            collapsed.setLineHeight(0.01, QTextBlockFormat::FixedHeight);
            storage.setParagraph({first.end(), end - first.end()}, collapsed);
        }
        p.removeDecorations(block);
        diagrams.append({block, source, drawn});
    }
    r.diagrams = diagrams;

    // 21. Image lines become pictures once their size is known.
    QList<InlineImage> images;
    if (imageSize) {
        p.each(rx.imageLine, [&](const QRegularExpressionMatch &m) {
            if (p.skipOverlap(m))
                return;
            const auto url = imageURL(m.captured(2), noteFile);
            if (!url)
                return;
            const auto natural = imageSize(*url);
            if (!natural || natural->width() <= 0 || natural->height() <= 0) {
                r.waitingImages.append(m.capturedStart(0));
                return;
            }
            qreal scale = qMin(tableWidth / natural->width(), 1.0);
            scale = qMin(maxImageHeight / natural->height(), scale);
            const QSizeF drawn(std::round(natural->width() * scale), std::round(natural->height() * scale));
            const TextRange whole = rangeOf(m);
            const TextRange paragraph = paragraphRange(text, whole);
            const qreal after = size * 0.7;
            bool revealed = false;
            if (p.hides(whole)) {
                storage.set(whole, p.hiddenOnly());
                QTextBlockFormat picture;
                picture.setLineHeight(drawn.height(), QTextBlockFormat::FixedHeight);
                picture.setTopMargin(size * 0.3);
                picture.setBottomMargin(after);
                storage.setParagraph(paragraph, picture);
                p.removeDecorations(whole);
            } else {
                p.foreground(whole, theme.muted());
                QTextBlockFormat below = baseParagraph;
                below.setBottomMargin(size * 0.4 + drawn.height() + after);
                storage.setParagraph(paragraph, below);
                revealed = true;
            }
            images.append({whole, *url, drawn, revealed, after});
        });
    }
    r.images = images;

    // 22. Tables: grids away from the cursor, muted text at it.
    QList<MarkdownTable> tables = MarkdownTable::find(text, p.fenced);
    const QFont body = p.font(size * 0.92, regular);
    const QFont header = p.font(size * 0.92, semibold);
    const QFont tableCode = monospaced(size * 0.8);
    const bool layoutsValid = m_layoutStyle && *m_layoutStyle == style && m_layoutWidth == tableWidth;
    QHash<QString, MarkdownTable> layouts;
    for (MarkdownTable &table : tables) {
        if (p.hides(table.range)) {
            const QString source = text.mid(table.range.location, table.range.length);
            // A table met earlier in this pass or laid out by the last one at this width and style.
            const MarkdownTable *known = nullptr;
            if (auto here = layouts.constFind(source); here != layouts.constEnd())
                known = &*here;
            else if (auto last = m_layouts.constFind(source); layoutsValid && last != m_layouts.constEnd())
                known = &*last;
            if (known) {
                table.columnWidths = known->columnWidths;
                for (qsizetype i = 0; i < table.rows.size(); ++i) {
                    table.rows[i].attributed = known->rows[i].attributed;
                    table.rows[i].height = known->rows[i].height;
                }
            } else {
                table.layout(tableWidth, body, header, tableCode, theme.text(), theme.accent());
            }
            layouts.insert(source, table);
            table.rendered = true;
            storage.set(table.range, p.hiddenOnly());
            for (qsizetype i = 0; i < table.rows.size(); ++i) {
                QTextBlockFormat row;
                row.setLineHeight(table.rows[i].height, QTextBlockFormat::FixedHeight);
                row.setTopMargin(i == 0 ? size * 0.5 : 0);
                row.setBottomMargin(i == table.rows.size() - 1 ? size * 0.7 : 0);
                storage.setParagraph(paragraphRange(text, table.rows[i].range), row);
            }
            QTextBlockFormat collapsed;
            collapsed.setLineHeight(0.01, QTextBlockFormat::FixedHeight);
            storage.setParagraph(paragraphRange(text, table.delimiter), collapsed);
            p.removeDecorations(table.range);
        } else {
            auto it = rx.pipe.globalMatch(QStringView(text).mid(table.range.location, table.range.length));
            while (it.hasNext()) {
                const auto m = it.next();
                p.foreground({table.range.location + m.capturedStart(0), 1}, theme.muted());
            }
            p.foreground(table.delimiter, theme.muted());
            addTrait(storage, table.rows.first().range, true);
        }
    }
    r.tables = tables;
    r.layouts = layouts;
    r.fenced = p.fenced;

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

} // namespace

std::optional<QList<MarkdownHighlighter::Window>> MarkdownHighlighter::highlightEdit(const QString &text,
                                                                                     qsizetype position,
                                                                                     const QString &removed,
                                                                                     qsizetype added, TextRange active)
{
    if (!m_hasLast || !m_layoutStyle || !(*m_layoutStyle == style) || !(m_lastInputs == inputs()))
        return std::nullopt;
    // A picture that was waiting for its size may have it now, wherever its line is.
    if (!m_waitingImageLines.isEmpty() || m_waitingDiagrams > 0)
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
    const qsizetype oldEnd = position + gone.size();
    const qsizetype delta = added - gone.size();
    auto shiftPosition = [&](qsizetype at) {
        return at >= oldEnd ? at + delta : qMin(at, position + added);
    };
    auto shift = [&](TextRange r) {
        const qsizetype start = shiftPosition(r.location), end = shiftPosition(r.end());
        return TextRange{start, qMax<qsizetype>(0, end - start)};
    };
    auto valid = [&](TextRange r) {
        return r.location >= 0 && r.location <= text.size();
    };

    QList<TextRange> windows;
    if (edited)
        windows.append(paragraphRange(text, {position, added}));
    if (valid(active))
        windows.append(paragraphRange(text, {active.location, qMin(active.length, text.size() - active.location)}));
    if (valid(m_lastActive)) {
        const TextRange old = shift(m_lastActive);
        if (valid(old))
            windows.append(paragraphRange(text, {old.location, qMin(old.length, text.size() - old.location)}));
    }
    std::sort(windows.begin(), windows.end(),
              [](const TextRange &a, const TextRange &b) { return a.location < b.location; });
    QList<TextRange> merged;
    for (const TextRange &w : windows) {
        if (!merged.isEmpty() && w.location <= merged.last().end())
            merged.last().length = qMax(merged.last().end(), w.end()) - merged.last().location;
        else
            merged.append(w);
    }

    QList<TextRange> fenced;
    for (const TextRange &r : m_fenced)
        fenced.append(shift(r));
    for (const TextRange &w : merged) {
        for (const TextRange &f : fenced)
            if (Ranges::overlaps(f, w) || (f.length == 0 && Ranges::contains(w, f.location)))
                return std::nullopt;
        // Tables: no pipe in the window or the lines around it.
        const qsizetype before = w.location > 0 ? lineStart(text, w.location - 1) : 0;
        const TextRange after = paragraphRange(text, {w.end(), 0});
        if (QStringView(text).mid(before, after.end() - before).contains('|'))
            return std::nullopt;
        for (qsizetype line = w.location; line < w.end(); line = paragraphRange(text, {line, 0}).end()) {
            if (QStringView(text).mid(line, 3) == QLatin1String("```"))
                return std::nullopt;
            if (paragraphRange(text, {line, 0}).length == 0)
                break;
        }
        if (w.end() < text.size() && w.end() > 0 && !isLineBreak(text[w.end() - 1]))
            return std::nullopt;
    }

    // Everything outside the windows keeps its styling; move what the last call found.
    auto inWindow = [&](TextRange r) {
        for (const TextRange &w : merged)
            if (Ranges::overlaps(r, w) || Ranges::contains(w, r.location))
                return true;
        return false;
    };
    QList<Decoration> keptDecorations;
    QList<int> keptPasses;
    for (qsizetype i = 0; i < m_decorations.size(); ++i) {
        Decoration d = m_decorations[i];
        d.range = shift(d.range);
        if (inWindow(d.range))
            continue;
        keptDecorations.append(d);
        keptPasses.append(m_passes[i]);
    }
    QList<InlineImage> images;
    for (InlineImage image : m_images) {
        image.range = shift(image.range);
        if (!inWindow(image.range))
            images.append(image);
    }
    QList<qsizetype> waiting;
    for (qsizetype line : m_waitingImageLines) {
        const qsizetype moved = shiftPosition(line);
        if (!inWindow({moved, 1}))
            waiting.append(moved);
    }

    QList<Window> result;
    struct Tagged
    {
        int pass;
        Decoration decoration;
    };
    QList<Tagged> added_;
    for (const TextRange &w : merged) {
        Window window{w, StyledText(text.mid(w.location, w.length))};
        const TextRange local
            = valid(active) ? TextRange{active.location - w.location, active.length} : TextRange{Ranges::notFound, 0};
        Results r = compute(window.styled, local);
        for (qsizetype i = 0; i < r.decorations.size(); ++i) {
            Decoration d = r.decorations[i];
            d.range.location += w.location;
            added_.append({r.passes[i], d});
        }
        for (InlineImage image : r.images) {
            image.range.location += w.location;
            images.append(image);
        }
        for (qsizetype line : r.waitingImages)
            waiting.append(line + w.location);
        result.append(std::move(window));
    }
    auto before = [](int pa, const Decoration &a, int pb, const Decoration &b) {
        return pa != pb ? pa < pb : a.range.location < b.range.location;
    };
    std::stable_sort(added_.begin(), added_.end(), [&](const Tagged &a, const Tagged &b) {
        return before(a.pass, a.decoration, b.pass, b.decoration);
    });
    QList<Decoration> decorations;
    QList<int> passes;
    decorations.reserve(keptDecorations.size() + added_.size());
    qsizetype i = 0, j = 0;
    while (i < keptDecorations.size() || j < added_.size()) {
        const bool takeKept = j == added_.size()
            || (i < keptDecorations.size()
                && !before(added_[j].pass, added_[j].decoration, keptPasses[i], keptDecorations[i]));
        if (takeKept) {
            decorations.append(keptDecorations[i]);
            passes.append(keptPasses[i++]);
        } else {
            decorations.append(added_[j].decoration);
            passes.append(added_[j++].pass);
        }
    }
    std::sort(images.begin(), images.end(),
              [](const InlineImage &a, const InlineImage &b) { return a.range.location < b.range.location; });
    std::sort(waiting.begin(), waiting.end());

    for (MarkdownTable &table : m_tables) {
        table.range = shift(table.range);
        table.delimiter = shift(table.delimiter);
        for (auto &row : table.rows)
            row.range = shift(row.range);
    }
    for (Diagram &d : m_diagrams)
        d.range = shift(d.range);
    m_fenced = fenced;
    m_decorations = decorations;
    m_passes = passes;
    m_images = images;
    m_waitingImageLines = waiting;
    m_lastActive = active;
    return result;
}
