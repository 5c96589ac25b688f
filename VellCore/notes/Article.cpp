/*
 * Recognises clipped articles by folder or tag, splits their text into header fields and body, and
 * estimates the reading time. The split walks a single line index down from the top: blank lines,
 * a title, then a short loop over the other header lines. Whatever the index has not passed when
 * the loop stops becomes the body, so an unrecognised line is kept rather than lost.
 */
#include "notes/Article.h"

#include "notes/Note.h"
#include "platform/TextTrim.h"

#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <cmath>

bool Article::isArticle(const Note &note)
{
    const QString &folder = note.folderPath();
    const qsizetype slash = folder.indexOf('/');
    // The folder name must match exactly, case included, and only as the first part of the path:
    // "Reading/Tech" counts, "Tech/Reading" does not. Tags below are compared without case.
    if ((slash < 0 ? folder : folder.left(slash)) == QLatin1String("Reading"))
        return true;
    for (const QString &tag : note.tags())
        if (tag.toLower() == QLatin1String("article"))
            return true;
    return false;
}

bool Article::canRead(const Note &note)
{
    return !note.isLocked();
}

Article::Parts Article::parts(const QString &text, const QString &title)
{
    static const QRegularExpression linkLine(QStringLiteral("^\\[([^\\]]+)\\]\\(([^)\\s]+)\\)"));
    QStringList lines = text.split(u'\n');
    Parts parts;
    parts.title = title;
    qsizetype at = 0;
    const auto dropBlank = [&] {
        while (at < lines.size() && trimmedOf(lines[at], u" \t").isEmpty())
            ++at;
    };
    dropBlank();
    // Tested on the untrimmed line, so an indented "# " is not taken as the title and the caller's
    // title stays.
    if (at < lines.size() && lines[at].startsWith(QLatin1String("# "))) {
        parts.title = trimmedOf(QStringView(lines[at]).mid(2), u" \t").toString();
        ++at;
    }
    bool siteFound = false;
    // Blank lines use up rounds too, so at most six lines after the title are looked at.
    for (int round = 0; round < 6 && at < lines.size(); ++round) {
        const QStringView line = trimmedOf(lines[at], u" \t");
        if (line.isEmpty()) {
            ++at;
            continue;
        }
        // Only the first link line is the source; a second one falls through to the end of the
        // header and stays in the body.
        if (!siteFound) {
            const QRegularExpressionMatch m = linkLine.match(line.toString());
            if (m.hasMatch()) {
                siteFound = true;
                parts.site = m.captured(1);
                const QUrl url(m.captured(2), QUrl::StrictMode);
                // A target that does not parse strictly leaves the URL unset, but the site name is
                // still kept and the line still consumed.
                if (url.isValid() && !m.captured(2).isEmpty())
                    parts.url = url;
                // What follows the link, stripped of spaces and middle dots at both ends, is the
                // byline: "[Site](target) · Ann" gives "Ann". If nothing is left, the byline stays
                // unset.
                QStringView rest = line.mid(m.capturedLength(0));
                qsizetype from = 0, to = rest.size();
                while (from < to && (rest[from] == u' ' || rest[from] == u'\u00B7'))
                    ++from;
                while (to > from && (rest[to - 1] == u' ' || rest[to - 1] == u'\u00B7'))
                    --to;
                if (to > from)
                    parts.byline = rest.mid(from, to - from).toString();
                ++at;
                continue;
            }
        }
        if (line.startsWith(QLatin1String("Saved ")) && line.contains(QLatin1String("#article"))) {
            ++at;
            continue;
        }
        // A rule closes the header and is swallowed; any other line closes it too but remains as
        // the first line of the body.
        if (line == QLatin1String("---") || line == QLatin1String("***"))
            ++at;
        break;
    }
    dropBlank();
    parts.body = lines.mid(at).join(u'\n');
    return parts;
}

int Article::minutes(const QString &text)
{
    // Words between spaces and line feeds; a carriage return and line feed together are one
    // character, which separates nothing.
    qint64 words = 0;
    bool inWord = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        const bool separator = (c == u' ') || (c == u'\n' && !(i > 0 && text[i - 1] == u'\r'));
        if (separator) {
            inWord = false;
        } else if (!inWord) {
            inWord = true;
            ++words;
        }
    }
    // Rounds to the nearest minute: 344 words give 1.496 and so 1, 345 give 1.5 and so 2. An empty
    // text still reports 1.
    const double exact = double(words) / wordsPerMinute;
    return std::max(1, int(std::round(exact)));
}
