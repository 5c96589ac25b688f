// The head of a note: the texts of its first lines from which lists show a title, a snippet and a
// file preview.
#include <QJsonValue>
#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include "notes/Note.h"
#include "platform/Pattern.h"

namespace {

constexpr int maxLines = 40;
constexpr int maxItems = 6;
constexpr qsizetype maxSummary = 220;

QRegularExpression compiled(const char *pattern)
{
    return compilePattern(QString::fromUtf8(pattern));
}

struct Patterns
{
    QRegularExpression headingMarks = compiled(R"(^\s*#{1,6}\s*)");
    QRegularExpression headingTest = compiled(R"(^\s*#{1,6}(\s|$))");
    QRegularExpression thematicBreak = compiled(R"(^(-{3,}|\*{3,})$)");
    QRegularExpression headingPrefix = compiled(R"(^#{1,6}\s+)");
    QRegularExpression tickedBox = compiled(R"(^[-*+] \[[xX]\]\s*)");
    QRegularExpression openBox = compiled(R"(^[-*+] \[ \]\s*)");
    QRegularExpression listMarker = compiled(R"(^([-*+]|\d+\.)\s+)");
    QRegularExpression quoteMarker = compiled(R"(^>\s?)");
    QRegularExpression emphasis = compiled(R"(\*\*|__|~~|==|`|(?<!\w)[*_](?=\S)|(?<=\S)[*_](?!\w))");
    QRegularExpression link = compiled(R"(\[([^\]]+)\]\([^)]*\))");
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

QStringView trimmedSpaces(QStringView s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && isSpace(s[b]))
        ++b;
    while (e > b && isSpace(s[e - 1]))
        --e;
    return s.mid(b, e - b);
}

// The first non-empty lines of a text.
QList<QStringView> firstLines(QStringView text)
{
    QList<QStringView> lines;
    const qsizetype n = text.size();
    qsizetype start = 0;
    for (qsizetype i = 0; i <= n && lines.size() < maxLines; ++i) {
        if (i == n || isLineBreak(text[i].unicode())) {
            if (i > start)
                lines.append(text.mid(start, i - start));
            start = i + 1;
        }
    }
    return lines;
}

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

// One line as a summary shows it, or nothing when the line is left out.
QString summaryItem(QStringView raw)
{
    const Patterns &p = patterns();
    const QStringView trimmed = trimmedSpaces(raw);
    if (trimmed.startsWith(u"```"))
        return {};
    if (startsWithAny(trimmed, {u'-', u'*'}) && p.thematicBreak.match(trimmed).hasMatch())
        return {};

    QString line = trimmed.toString();
    if (line.startsWith(u'#'))
        line.remove(p.headingPrefix);
    if (startsWithAny(line, {u'-', u'*', u'+'})) {
        if (const auto m = p.tickedBox.match(line); m.hasMatch())
            line.replace(0, m.capturedLength(), QStringLiteral(u"\u2611 "));
        else if (const auto m = p.openBox.match(line); m.hasMatch())
            line.replace(0, m.capturedLength(), QStringLiteral(u"\u2610 "));
    }
    if (!line.isEmpty() && (startsWithAny(line, {u'-', u'*', u'+'}) || line[0].isDigit()))
        line.remove(p.listMarker);
    if (line.startsWith(u'>'))
        line.remove(p.quoteMarker);
    if (containsAny(line, {u'*', u'_', u'~', u'=', u'`'}))
        line.remove(p.emphasis);
    if (line.contains(QLatin1String("](")))
        line.replace(p.link, QStringLiteral("\\1"));
    return line;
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
    bool simple = true;
    for (qsizetype i = 0; i <= maxSummary && simple; ++i)
        simple = standsAlone(joined[i].unicode());
    if (simple) {
        joined.truncate(maxSummary);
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

Summaries summarise(const QList<QStringView> &lines)
{
    QStringList all, rest;
    for (qsizetype i = 0; i < lines.size() && rest.size() < maxItems; ++i) {
        QString item = summaryItem(lines[i]);
        if (item.isEmpty())
            continue;
        if (all.size() < maxItems)
            all.append(item);
        if (i > 0)
            rest.append(std::move(item));
    }
    static const QString dot = QStringLiteral(u" \u00B7 ");
    static const QString space = QStringLiteral(" ");
    return {cut(all.join(dot)), cut(rest.join(dot)), cut(all.join(space)), cut(rest.join(space))};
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
    const Patterns &p = patterns();
    const QList<QStringView> lines = firstLines(text);
    const QStringView firstLine = lines.isEmpty() ? QStringView() : lines.first();

    Head head;
    head.first = trimmedSpaces(firstLine).toString();
    QString stripped = firstLine.toString();
    const bool marks = firstLine.contains(u'#');
    if (marks)
        stripped.remove(p.headingMarks);
    head.firstStripped = trimmedSpaces(stripped).toString();
    if (marks && p.headingTest.match(firstLine).hasMatch())
        head.headingTitle = head.firstStripped;

    Summaries s = summarise(lines);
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
    static const QString untitled = QStringLiteral("Untitled");
    if (m_placeholder) {
        static const QString downloading = QStringLiteral(u"Downloading from iCloud\u2026");
        m_title = fileStem().value_or(untitled);
        m_snippet = downloading;
        m_filePreview = downloading;
        return;
    }
    if (m_head.lockedTitle) {
        static const QString locked = QStringLiteral("Locked");
        m_title = *m_head.lockedTitle;
        m_snippet = locked;
        m_filePreview = locked;
        return;
    }
    const std::optional<QString> stem = fileStem();
    if (m_head.headingTitle && !m_head.headingTitle->isEmpty())
        m_title = *m_head.headingTitle;
    else if (stem)
        m_title = *stem;
    else if (!m_head.headingTitle && !m_head.first.isEmpty())
        m_title = m_head.first;
    else
        m_title = untitled;

    if (m_head.headingTitle || !stem)
        m_snippet = m_head.snippetRest;
    else
        m_snippet = m_head.first.compare(*stem, Qt::CaseInsensitive) == 0 ? m_head.snippetRest : m_head.snippetAll;

    const bool stemIsFirst
        = stem && !m_head.first.isEmpty() && m_head.firstStripped.compare(*stem, Qt::CaseInsensitive) == 0;
    m_filePreview = stemIsFirst ? m_head.previewRest : m_head.previewAll;
}
