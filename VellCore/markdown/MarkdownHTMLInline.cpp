// Spans: successive substitution passes over one line. What later passes must not touch (code,
// links, images, addresses, tags, escaped characters) is rendered at once and stands in the text
// as a placeholder until the end.
#include "MarkdownHTML.h"

#include "MarkdownHTMLPatterns.h"
#include "MarkdownHTMLSpans.h"
#include "MarkdownHTMLText.h"
#include "notes/NoteLink.h"
#include "notes/TagParser.h"

using namespace MarkdownText;

namespace {

const MarkdownPatterns::Set &inlineRx()
{
    return MarkdownPatterns::patterns();
}

// Looks for the opening mark only: a quick test that spares a pattern run on text with nothing to
// restore.
bool hasPlaceholder(const QString &text)
{
    return text.contains(QChar(placeholderOpen));
}

// The text a finished fragment shows: its tags dropped and its escapes undone. Placeholders that
// stand inside an attribute become this, never markup: a fragment there could close the attribute.
QString textOf(const QString &html)
{
    QString out;
    out.reserve(html.size());
    bool inTag = false;
    // A written "<" is already "&lt;" in a rendered fragment, so a bare "<" opens a tag.
    // "<code>a&lt;b</code>" leaves "a&lt;b", which unescape() turns into "a<b". An image leaves
    // nothing, since its alt text lies inside the tag.
    for (QChar c : html) {
        if (c == QLatin1Char('<'))
            inTag = true;
        else if (c == QLatin1Char('>') && inTag)
            inTag = false;
        else if (!inTag)
            out += c;
    }
    return MarkdownHTML::unescape(std::move(out));
}

// Gives raw text, so the caller still has to escape it. Text without a placeholder is returned as
// written: running it through textOf() would drop a written "<...>" and undo a written "&amp;".
QString attributeText(const QString &text, const QStringList &table)
{
    return hasPlaceholder(text) ? textOf(MarkdownHTML::restorePlaceholders(text, table)) : text;
}

// The blanks let a code span begin or end with a backtick: "`` `a` ``" shows "`a`".
QString trimmedCode(const QString &code)
{
    return trimmedLine(code).toString();
}

// Compares ASCII ranges by hand because QChar::isLetter() also accepts letters of other alphabets,
// which a URL scheme can't hold.
bool isSchemeCharacter(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
        || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('+') || c == QLatin1Char('-')
        || c == QLatin1Char('.');
}

} // namespace

QString MarkdownHTML::escape(const QString &text)
{
    // Counts the growth first, so that text with nothing to escape is returned without a copy and
    // other text needs one allocation. Each number is the entity's length less the one character
    // it replaces: "a<b" has 3 characters, grows by 3 and becomes "a&lt;b".
    qsizetype extra = 0;
    for (QChar c : text) {
        switch (c.unicode()) {
        case '&': extra += 4; break;
        case '<':
        case '>': extra += 3; break;
        case '"': extra += 5; break;
        default: break;
        }
    }
    if (extra == 0)
        return text;
    QString out;
    out.reserve(text.size() + extra);
    for (QChar c : text) {
        switch (c.unicode()) {
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        case '"': out += QLatin1String("&quot;"); break;
        default: out += c;
        }
    }
    return out;
}

// Undoes exactly the four entities escape() writes; others, such as "&#39;", stay as they are.
QString MarkdownHTML::unescape(QString html)
{
    // "&amp;" last: "&amp;lt;" was a written "&lt;", not a "<".
    html.replace(QLatin1String("&lt;"), QLatin1String("<"));
    html.replace(QLatin1String("&gt;"), QLatin1String(">"));
    html.replace(QLatin1String("&quot;"), QLatin1String("\""));
    html.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return html;
}

// Answers an address, not a yes or no: the one given, unchanged, when its scheme is accepted or it
// has none, otherwise "#". The compacted copy serves the decision only. The result is not escaped
// for HTML.
QString MarkdownHTML::isSafeURL(const QString &address)
{
    // Browsers drop blanks and control characters inside an address ("java\tscript:"), so the
    // decision is made on what they would read.
    QString compact;
    compact.reserve(address.size());
    for (QChar c : address)
        if (c.unicode() > 0x20 && c.unicode() != 0x7f)
            compact += c;
    const qsizetype colon = compact.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return address;
    const QStringView scheme = QStringView(compact).left(colon);
    // What stands before the first colon counts as a scheme only if it starts with an ASCII letter
    // and holds scheme characters throughout. In "a/b:c" the slash rules that out, so the address
    // passes as a path.
    const bool isScheme = !scheme.isEmpty() && scheme.front().isLetter() && scheme.front().unicode() < 0x80
        && std::all_of(scheme.begin(), scheme.end(), isSchemeCharacter);
    if (!isScheme)
        return address; // a relative path with a colon further on
    static const QStringList allowed = {QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("mailto"),
                                        QStringLiteral("file"), NoteLink::scheme};
    // Schemes are compared in lower case, so "HTTP" finds "http" and each entry of the list has to
    // be lower case itself.
    const QString lower = scheme.toString().toLower();
    if (allowed.contains(lower))
        return address;
    if (lower == QLatin1String("data")) {
        // Pictures only, and no SVG: an SVG document can carry script.
        static const QStringList raster
            = {QStringLiteral("png"),  QStringLiteral("jpeg"), QStringLiteral("jpg"), QStringLiteral("gif"),
               QStringLiteral("webp"), QStringLiteral("bmp"),  QStringLiteral("avif")};
        const QString rest = compact.mid(colon + 1).toLower();
        for (const QString &type : raster) {
            const QString media = QStringLiteral("image/") + type;
            // The media type must end right after the name: "image/png;base64,..." passes, while
            // "image/pngx," does not. The size test comes first and keeps the index inside the
            // text.
            if (rest.startsWith(media) && rest.size() > media.size()
                && (rest[media.size()] == QLatin1Char(';') || rest[media.size()] == QLatin1Char(',')))
                return address;
        }
    }
    return QStringLiteral("#");
}

// Stores the fragment and answers its index between the two placeholder marks; the first one in an
// empty table gets 0. The number means something only together with this table, which may grow but
// must not be reordered before the text is restored.
QString MarkdownHTML::protect(const QString &fragment, QStringList &table)
{
    table.append(fragment);
    return QChar(placeholderOpen) + QString::number(table.size() - 1) + QChar(placeholderClose);
}

QString MarkdownHTML::restorePlaceholders(const QString &text, const QStringList &table)
{
    QString out = text;
    // Fragments can hold placeholders themselves, as a code span does around an escaped character,
    // so one round may uncover more. The limit of eight ends the loop even if a fragment led back
    // to itself.
    for (int round = 0; round < 8 && hasPlaceholder(out); ++round) {
        out = substitute(out, inlineRx().placeholder, [&](const QRegularExpressionMatch &m) {
            bool ok = false;
            const int index = m.capturedView(1).toInt(&ok);
            // A number that is too large for an int or beyond the table is replaced by nothing.
            return ok && index >= 0 && index < table.size() ? table[index] : QString();
        });
    }
    return out;
}

// Expects escaped text, because the tags it adds must not be escaped afterwards. The longest marks
// go first: with strong before strongEmphasis, "***a***" would become "<strong>*a</strong>*", and
// the emphasis pass would then cross the tags. The tags added here have no attributes, so the
// later "==" pass finds no mark in them.
QString MarkdownHTML::applyEmphasis(const QString &escaped)
{
    using MarkdownSpans::Kind;
    QString s = escaped;
    const bool stars = s.contains(QLatin1Char('*'));
    const bool lines = s.contains(QLatin1Char('_'));
    if (stars || lines) {
        if (s.contains(QLatin1String("***")) || s.contains(QLatin1String("___")))
            s = MarkdownSpans::wrap(s, Kind::strongEmphasis, u"<strong><em>", u"</em></strong>");
        if (s.contains(QLatin1String("**")) || s.contains(QLatin1String("__")))
            s = MarkdownSpans::wrap(s, Kind::strong, u"<strong>", u"</strong>");
        s = MarkdownSpans::wrap(s, Kind::emphasis, u"<em>", u"</em>");
    }
    if (s.contains(QLatin1String("~~")))
        s = MarkdownSpans::wrap(s, Kind::strike, u"<del>", u"</del>");
    if (s.contains(QLatin1String("==")))
        s = MarkdownSpans::wrap(s, Kind::mark, u"<mark>", u"</mark>");
    return s;
}

QString MarkdownHTML::renderLinkLabel(const QString &label, const QStringList &table)
{
    // The label gets a table of its own, as the caller's is read-only here. Each placeholder is
    // restored in full from the caller's table and protected again under a local number, so
    // indexes of the two tables never mix in one text.
    QStringList local;
    QString s = label;
    if (hasPlaceholder(s))
        s = substitute(s, inlineRx().placeholder, [&](const QRegularExpressionMatch &m) {
            bool ok = false;
            const int index = m.capturedView(1).toInt(&ok);
            const QString fragment
                = ok && index >= 0 && index < table.size() ? restorePlaceholders(table[index], table) : QString();
            return protect(fragment, local);
        });
    if (s.contains(QLatin1Char('`')))
        s = substitute(s, inlineRx().codeSpan, [&](const QRegularExpressionMatch &m) {
            return protect(QStringLiteral("<code>") + escape(trimmedCode(m.captured(2))) + QStringLiteral("</code>"),
                           local);
        });
    // Escaping comes after the fragments are protected, which keeps their markup intact, and
    // before emphasis adds its tags.
    return restorePlaceholders(applyEmphasis(escape(s)), local);
}

// The order of the passes matters. Escapes go first, so that "\`" opens no code span; code goes
// before links, so that brackets in it make none. Images precede links because the link pattern
// would also match the "[a](b)" in "![a](b)". Addresses in angle brackets precede bare ones, which
// would otherwise take the inside and leave the brackets. Tags come after addresses, whose "#" is
// by then behind a placeholder. The "contains" tests only save pattern runs.
QString MarkdownHTML::renderInline(const QString &text)
{
    const MarkdownPatterns::Set &p = inlineRx();
    QStringList table;
    QString s = text;
    if (s.contains(QLatin1Char('\\')))
        s = substitute(s, p.escape,
                       [&](const QRegularExpressionMatch &m) { return protect(escape(m.captured(1)), table); });
    if (s.contains(QLatin1Char('`')))
        s = substitute(s, p.codeSpan, [&](const QRegularExpressionMatch &m) {
            return protect(QStringLiteral("<code>") + escape(trimmedCode(m.captured(2))) + QStringLiteral("</code>"),
                           table);
        });
    if (s.contains(QLatin1String("![")))
        s = substitute(s, p.image, [&](const QRegularExpressionMatch &m) {
            // Placeholders are resolved before the check, so that isSafeURL() judges the address
            // that is written out.
            const QString address = isSafeURL(attributeText(m.captured(2), table));
            return protect(QStringLiteral("<img src=\"") + escape(address) + QStringLiteral("\" alt=\"")
                               + escape(restorePlaceholders(m.captured(1), table)) + QStringLiteral("\">"),
                           table);
        });
    if (s.contains(QLatin1String("](")))
        s = substitute(s, p.link, [&](const QRegularExpressionMatch &m) {
            const QString address = isSafeURL(attributeText(m.captured(2), table));
            QString out = QStringLiteral("<a href=\"") + escape(address) + QLatin1Char('"');
            // The start is -1 when the link has no title part. An empty title, "", does take part
            // in the match and yields an empty attribute.
            if (m.capturedStart(3) >= 0)
                out += QStringLiteral(" title=\"") + escape(attributeText(m.captured(3), table)) + QLatin1Char('"');
            out += QLatin1Char('>') + renderLinkLabel(m.captured(1), table) + QStringLiteral("</a>");
            return protect(out, table);
        });
    if (s.contains(QLatin1Char('<')))
        s = substitute(s, p.autolink, [&](const QRegularExpressionMatch &m) {
            // No isSafeURL() here: the pattern itself admits only http, https, mailto and file,
            // all of which that check accepts.
            const QString address = escape(attributeText(m.captured(1), table));
            return protect(QStringLiteral("<a href=\"") + address + QStringLiteral("\">") + address
                               + QStringLiteral("</a>"),
                           table);
        });
    if (s.contains(QLatin1String("://")) || s.contains(QLatin1String("www.")))
        s = substitute(s, p.bareAddress, [&](const QRegularExpressionMatch &m) {
            const QString address = m.captured(1);
            const QString target
                = address.startsWith(QLatin1String("www.")) ? QStringLiteral("https://") + address : address;
            return protect(QStringLiteral("<a href=\"") + escape(target) + QStringLiteral("\">") + escape(address)
                               + QStringLiteral("</a>"),
                           table);
        });
    if (s.contains(QLatin1Char('#'))) {
        const QList<TagParser::Match> tags = TagParser::matches(s, QList<TextRange>{});
        if (!tags.isEmpty()) {
            QString out;
            out.reserve(s.size() + 32 * tags.size());
            qsizetype last = 0;
            for (const TagParser::Match &tag : tags) {
                // Relies on the tags coming in text order without overlap: a negative length would
                // make mid() run to the end of the text.
                out += QStringView(s).mid(last, tag.range.location - last);
                out += protect(QStringLiteral("<span class=\"tag\">")
                                   + escape(s.mid(tag.range.location, tag.range.length)) + QStringLiteral("</span>"),
                               table);
                last = tag.range.end();
            }
            out += QStringView(s).mid(last);
            s = out;
        }
    }
    // Placeholders pass through both steps unchanged, being two private-use characters around
    // digits; the fragments return only after the last step that could alter them.
    s = applyEmphasis(escape(s));
    return restorePlaceholders(s, table);
}
