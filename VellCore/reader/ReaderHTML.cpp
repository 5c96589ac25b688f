#include "reader/ReaderHTML.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonObject>

#include "markdown/MarkdownHTML.h"
#include "platform/Colors.h"
#include "platform/Defaults.h"
#include "platform/IcuPattern.h"
#include "theme/Theme.h"

namespace {

const char stylesheet[]
    = R"css(:root { --size: 19px; --bg: #fff; --fg: #1c1c1e; --dim: #77777c; --rule: rgba(0,0,0,.1); --link: #1c1c1e; --quote: #55555a; }
body.sepia { --bg: #f7f0e3; --fg: #4c3b29; --dim: #8f7a62; --rule: rgba(76,59,41,.15); --link: #4c3b29; --quote: #6e5a43; }
body.night { --bg: #161618; --fg: #cccccc; --dim: #808085; --rule: rgba(255,255,255,.12); --link: #dddddd; --quote: #a8a8ad; }
html { -webkit-text-size-adjust: 100%; }
body { margin: 0; background: var(--bg); color: var(--fg); transition: background .2s, color .2s; font: 400 var(--size)/1.65 ui-serif, "New York", Georgia, serif; -webkit-font-smoothing: antialiased; }
body.sans { font-family: -apple-system, BlinkMacSystemFont, "SF Pro Text", sans-serif; line-height: 1.6; }
article { max-width: 34em; margin: 0 auto; padding: 1.6em 1.25em 6em; overflow-wrap: break-word; }
header { margin-bottom: 2.2em; padding-bottom: 1.6em; border-bottom: 1px solid var(--rule); }
.site { display: inline-block; font: 600 .72em/1.2 -apple-system, sans-serif; letter-spacing: .08em; text-transform: uppercase; color: var(--dim); text-decoration: none; margin-bottom: .9em; }
h1 { font-size: 1.75em; line-height: 1.18; margin: 0 0 .45em; font-weight: 700; letter-spacing: -.01em; }
body.sans h1 { letter-spacing: -.02em; }
.meta { margin: 0; font: 400 .78em/1.4 -apple-system, sans-serif; color: var(--dim); }
h2 { font-size: 1.3em; line-height: 1.25; margin: 1.8em 0 .6em; }
h3, h4 { font-size: 1.08em; margin: 1.6em 0 .5em; }
p { margin: 0 0 1.05em; }
a { color: var(--link); text-decoration: underline; text-decoration-color: var(--rule); text-underline-offset: .18em; text-decoration-thickness: 1px; }
img { max-width: 100%; height: auto; display: block; margin: 1.6em auto; border-radius: 4px; }
blockquote { margin: 1.4em 0; padding: 0 0 0 1.1em; border-left: 3px solid var(--rule); color: var(--quote); font-style: italic; }
ul, ol { padding-left: 1.3em; margin: 0 0 1.1em; }
li { margin: .3em 0; }
hr { border: 0; border-top: 1px solid var(--rule); margin: 2.2em auto; width: 30%; }
pre, code { font: .82em/1.5 ui-monospace, Menlo, monospace; }
pre { background: var(--rule); padding: .9em 1em; border-radius: 6px; overflow-x: auto; }
table { border-collapse: collapse; font-size: .85em; display: block; overflow-x: auto; }
td, th { border-bottom: 1px solid var(--rule); padding: .4em .6em; text-align: left; }
figure { margin: 1.6em 0; }
figcaption, img + em { display: block; font-size: .78em; color: var(--dim); text-align: center; margin-top: -1em; }
::selection { background: rgba(255, 210, 60, .45); }
)css";

const char pageScript[] = R"js(
function apply(theme, font, size, colors) {
  document.body.className = theme + ' ' + font;
  document.body.style.cssText = '--size:' + size + 'px;' + (colors || '');
}
function room() { return Math.max(1, document.documentElement.scrollHeight - window.innerHeight); }
// The place being returned to, once the window has said where it is: until then, and until the
// page has its final height and a size on screen, what it reports would be the top, not where the
// reader was.
var placing = true, place = null;
var pending = false;
function report() {
  if (placing || pending) return;
  pending = true;
  requestAnimationFrame(function () {
    pending = false;
    console.info('tobu-reader-progress:' + Math.min(1, window.scrollY / room()));
  });
}
function settle() {
  if (place === null) return;
  if (!placing) return report();
  if (place > 0) window.scrollTo(0, place * room());
  if (document.readyState === 'complete' && window.innerHeight > 0) {
    placing = false;
    report();
  }
}
function restore(r) { placing = true; place = r; settle(); }
window.addEventListener('scroll', report, { passive: true });
window.addEventListener('resize', settle);
window.addEventListener('load', settle);
// Once the reader moves, their place is where they are.
['wheel', 'keydown', 'mousedown', 'touchstart'].forEach(function (kind) {
  window.addEventListener(kind, function () {
    if (placing && place !== null) { placing = false; report(); }
  }, { passive: true });
});
)js";

QString hexColor(const QColor &c)
{
    return QString::asprintf("#%06X", Colors::hexValue(c));
}

} // namespace

QList<ReaderTheme> ReaderLooks::all()
{
    return {ReaderTheme::app, ReaderTheme::paper, ReaderTheme::sepia, ReaderTheme::night};
}

QString ReaderLooks::name(ReaderTheme theme)
{
    switch (theme) {
    case ReaderTheme::app: return QStringLiteral("app");
    case ReaderTheme::paper: return QStringLiteral("paper");
    case ReaderTheme::sepia: return QStringLiteral("sepia");
    case ReaderTheme::night: return QStringLiteral("night");
    }
    return QString();
}

std::optional<ReaderTheme> ReaderLooks::named(const QString &name)
{
    for (ReaderTheme t : all())
        if (ReaderLooks::name(t) == name)
            return t;
    return std::nullopt;
}

QString ReaderLooks::title(ReaderTheme theme)
{
    QString n = name(theme);
    n[0] = n[0].toUpper();
    return n;
}

ReaderLooks::WindowColors ReaderLooks::windowColors(ReaderTheme theme)
{
    switch (theme) {
    case ReaderTheme::sepia:
        return {QColor::fromRgbF(0.969f, 0.941f, 0.89f), QColor::fromRgbF(0.3f, 0.23f, 0.16f), false};
    case ReaderTheme::night:
        return {QColor::fromRgbF(0.086f, 0.086f, 0.094f), QColor::fromRgbF(0.8f, 0.8f, 0.8f), true};
    case ReaderTheme::paper:
    case ReaderTheme::app: break;
    }
    return {QColor::fromRgbF(1, 1, 1), QColor::fromRgbF(0.11f, 0.11f, 0.12f), false};
}

double ReaderPrefs::savedPosition(Defaults &defaults, const QUuid &note)
{
    const auto positions = defaults.object(ReaderPrefs::positions);
    if (!positions)
        return 0;
    const QJsonValue v = positions->value(note.toString(QUuid::WithoutBraces).toUpper());
    return v.isDouble() ? v.toDouble() : 0;
}

void ReaderPrefs::savePosition(Defaults &defaults, double fraction, const QUuid &note)
{
    QJsonObject positions = defaults.object(ReaderPrefs::positions).value_or(QJsonObject());
    const QString key = note.toString(QUuid::WithoutBraces).toUpper();
    if (fraction > readToEnd)
        positions.remove(key);
    else
        positions.insert(key, fraction);
    if (positions.size() > maxPositions)
        positions.erase(positions.begin());
    defaults.setValue(ReaderPrefs::positions, positions);
}

QString ReaderHTML::number(double value)
{
    // The usual decimal form of a floating-point number: 20.0, 0.42.
    QString text = QString::number(value, 'g', 15);
    if (!text.contains(u'.') && !text.contains(u'e') && !text.contains(u'n') && !text.contains(u'i'))
        text += QStringLiteral(".0");
    return text;
}

QString ReaderHTML::Look::bodyTag() const
{
    return QStringLiteral("<body class=\"") + theme + u' ' + font + QStringLiteral("\" style=\"--size:") + number(size)
        + QStringLiteral("px;") + colors + QStringLiteral("\">");
}

QString ReaderHTML::Look::applyScript() const
{
    // The look's texts are ours (a look name, a face, colours), but go in as JSON strings all the
    // same, so a stray quote in a stored preference can't end the call.
    const auto quoted = [](const QString &s) {
        QString out = s;
        out.replace(u'\\', QStringLiteral("\\\\")).replace(u'\'', QStringLiteral("\\'")).replace(u'\n', u' ');
        return out;
    };
    return QStringLiteral("var r = scrollY / room(); apply('") + quoted(theme) + QStringLiteral("', '") + quoted(font)
        + QStringLiteral("', ") + number(size) + QStringLiteral(", '") + quoted(colors)
        + QStringLiteral("'); scrollTo(0, r * room());");
}

QString ReaderHTML::escape(const QString &text)
{
    QString out = text;
    out.replace(u'&', QStringLiteral("&amp;"))
        .replace(u'<', QStringLiteral("&lt;"))
        .replace(u'>', QStringLiteral("&gt;"))
        .replace(u'"', QStringLiteral("&quot;"));
    return out;
}

QString ReaderHTML::appColors(const Theme &theme)
{
    return QStringLiteral("--bg:") + hexColor(theme.editorBG()) + QStringLiteral(";--fg:") + hexColor(theme.text())
        + QStringLiteral(";--dim:") + hexColor(theme.listMuted()) + QStringLiteral(";--rule:")
        + (theme.isDark() ? QStringLiteral("rgba(255,255,255,.12)") : QStringLiteral("rgba(0,0,0,.1)"))
        + QStringLiteral(";--link:") + hexColor(theme.text()) + QStringLiteral(";--quote:")
        + hexColor(theme.listMuted()) + u';';
}

QString ReaderHTML::page(const Article::Parts &parts, const std::optional<QString> &file)
{
    QString body = parts.body;
    body.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    const QString rendered = inlineImages(MarkdownHTML::renderBlocks(body.split(u'\n'), false), file);
    QStringList meta;
    if (parts.byline)
        meta.append(escape(*parts.byline));
    meta.append(QString::number(Article::minutes(parts.body)) + QStringLiteral(" min read"));
    QString site;
    if (parts.site && parts.url)
        site = QStringLiteral("<a class=\"site\" href=\"") + escape(parts.url->toString(QUrl::FullyEncoded))
            + QStringLiteral("\">") + escape(*parts.site) + QStringLiteral("</a>");
    else if (parts.site)
        site = QStringLiteral("<span class=\"site\">") + escape(*parts.site) + QStringLiteral("</span>");
    return QStringLiteral("<!doctype html><html><head><meta charset=\"utf-8\">\n"
                          "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<style>")
        + QString::fromUtf8(stylesheet) + QStringLiteral("</style></head>\n<body><article>\n<header>") + site
        + QStringLiteral("<h1>") + escape(parts.title) + QStringLiteral("</h1><p class=\"meta\">")
        + meta.join(QStringLiteral(" \u00B7 ")) + QStringLiteral("</p></header>\n") + rendered
        + QStringLiteral("\n</article>\n<script>") + QString::fromUtf8(pageScript)
        + QStringLiteral("</script></body></html>");
}

QString ReaderHTML::inlineImages(const QString &html, const std::optional<QString> &file)
{
    if (!file)
        return html;
    const QString base = QFileInfo(*file).absolutePath();
    static const IcuPattern source(u"src=\"([^\"]+)\"");
    const QList<IcuPattern::Match> matches = source.matches(html);
    QString out = html;
    for (auto it = matches.crbegin(); it != matches.crend(); ++it) {
        const TextRange value = it->groups[1];
        const QString src = it->captured(html, 1).toString();
        if (src.contains(QLatin1String("://")) || src.startsWith(QLatin1String("data:")))
            continue;
        QString path = QUrl::fromPercentEncoding(src.toUtf8());
        path.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
        // A page's picture is a file beside the note, never one elsewhere on the computer.
        const QString full = QFileInfo(base + u'/' + path).absoluteFilePath();
        const QString canonicalBase = QFileInfo(base).canonicalFilePath();
        const QString canonical = QFileInfo(full).canonicalFilePath();
        if (canonical.isEmpty() || canonicalBase.isEmpty() || !canonical.startsWith(canonicalBase + u'/'))
            continue;
        const QFileInfo info(canonical);
        if (!info.isFile() || info.size() >= maxInlineImageBytes)
            continue;
        QFile f(canonical);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = f.read(maxInlineImageBytes);
        const QString ext = QFileInfo(path).suffix().toLower();
        QString type = QStringLiteral("png");
        if (ext == QLatin1String("jpg") || ext == QLatin1String("jpeg"))
            type = QStringLiteral("jpeg");
        else if (ext == QLatin1String("gif") || ext == QLatin1String("webp"))
            type = ext;
        else if (ext == QLatin1String("svg"))
            type = QStringLiteral("svg+xml");
        out.replace(value.location, value.length,
                    QStringLiteral("data:image/") + type + QStringLiteral(";base64,")
                        + QString::fromLatin1(bytes.toBase64()));
    }
    return out;
}
