/*
 * Replaces the addresses of local pictures in a note's Markdown with data addresses, so the text
 * carries the images itself. embedded runs the whole path: find lists the pictures with the ranges
 * of their addresses, dataAddress encodes each file, and replaced puts the results in. A picture
 * that can't be found or encoded keeps the address it had.
 */
#include "markdown/ExportImages.h"

#include <QFileInfo>

#include "MarkdownHTMLPatterns.h"
#include "markdown/Attachments.h"
#include "notes/LinkPath.h"
#include "notes/TagParser.h"
#include "platform/ReadTextFile.h"

namespace {

// The character after the folder must be a slash, otherwise "/a/lib2" would count as below
// "/a/lib". The root is handled apart because it already ends in its slash. Both paths must be
// standardized beforehand.
bool isAtOrBelow(const QString &path, const QString &folder)
{
    if (folder == QLatin1String("/"))
        return path.startsWith(folder);
    return path.startsWith(folder) && (path.size() == folder.size() || path[folder.size()] == u'/');
}

bool inCode(const TextRange &range, const TagParser::CodeRanges &code)
{
    const auto hits = [&](const QList<TextRange> &ranges) {
        return std::any_of(ranges.cbegin(), ranges.cend(), [&](const TextRange &r) { return r.intersects(range); });
    };
    return hits(code.fenced) || hits(code.inlineSpans);
}

// The regular file inside the library that an address names, links resolved.
std::optional<QString> pictureFile(const QString &address, const QString &noteFile, const QString &root)
{
    QString target = address;
    target.replace(QLatin1String("\\("), QLatin1String("("));
    target.replace(QLatin1String("\\)"), QLatin1String(")"));
    // Two forms of the root are needed: the library's own path, which may be virtual, for the
    // address as written, and the canonical one on disk for the file it leads to.
    const QString libraryRoot = LinkPath::standardize(root);
    const QString realRoot = QFileInfo(Attachments::localPath(libraryRoot)).canonicalFilePath();
    // canonicalFilePath is empty for a folder that doesn't exist, and then no picture can be
    // inside it.
    if (realRoot.isEmpty())
        return std::nullopt;
    // A link names its file percent-decoded; one written before "%" was encoded names it as written.
    QString literal = target;
    literal.replace(QLatin1Char('%'), QLatin1String("%25"));
    // For "a%20b.png" the first reading looks for "a b.png"; the second becomes "a%2520b.png",
    // which decodes to the name "a%20b.png".
    for (const QString &reading : {target, literal}) {
        const std::optional<QString> path = LinkPath::resolve(reading, noteFile);
        if (!path || !isAtOrBelow(*path, libraryRoot))
            continue;
        const QFileInfo info(Attachments::localPath(*path));
        const QString real = info.canonicalFilePath();
        // The folder is tested again on the canonical path, since a symbolic link inside the
        // library can lead out of it; such a file is passed over.
        if (!real.isEmpty() && info.isFile() && isAtOrBelow(real, realRoot))
            return real;
    }
    return std::nullopt;
}

} // namespace

QList<ExportImages::Picture> ExportImages::find(const QString &text, const QString &noteFile, const QString &root)
{
    QList<Picture> found;
    if (!text.contains(QLatin1String("![")))
        return found;
    const TagParser::CodeRanges code = TagParser::codeRanges(text);
    for (auto it = MarkdownPatterns::patterns().image.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        // A picture that overlaps fenced or inline code is an example to be shown as text, so its
        // address stays.
        if (inCode({m.capturedStart(0), m.capturedLength(0)}, code))
            continue;
        // The range covers only the second capture, the address, so the picture's label is left
        // alone when it is replaced.
        if (const std::optional<QString> file = pictureFile(m.captured(2), noteFile, root))
            found.append({{m.capturedStart(2), m.capturedLength(2)}, *file});
    }
    return found;
}

// The ranges must be in text order and must not overlap, as find delivers them; the assertion
// checks this only in debug builds. In "![a](p.png)" the range 5 to 10 is replaced: "![a](" is
// copied, then the new address, then ")".
QString ExportImages::replaced(const QString &text, const QList<std::pair<TextRange, QString>> &replacements)
{
    QString out;
    qsizetype last = 0;
    for (const auto &[range, with] : replacements) {
        Q_ASSERT(range.location >= last && range.end() <= text.size());
        out += QStringView(text).mid(last, range.location - last);
        out += with;
        last = range.end();
    }
    out += QStringView(text).mid(last);
    return out;
}

std::optional<QString> ExportImages::dataAddress(const QString &file)
{
    const std::optional<QByteArray> bytes = readRegularFile(file);
    if (!bytes)
        return std::nullopt;
    const auto picture = Attachments::normalizedImage(*bytes);
    // SVG is left out, so such a picture keeps its file address.
    if (!picture || picture->second == QLatin1String("svg"))
        return std::nullopt;
    // The media type is "image/jpeg", while the file extension is "jpg"; the other extensions
    // serve as they are.
    const QString type = picture->second == QLatin1String("jpg") ? QStringLiteral("jpeg") : picture->second;
    return QStringLiteral("data:image/") + type + QStringLiteral(";base64,")
        + QString::fromLatin1(picture->first.toBase64());
}

QString ExportImages::embedded(const QString &text, const QString &noteFile, const QString &root)
{
    QList<std::pair<TextRange, QString>> replacements;
    QHash<QString, std::optional<QString>> made; // a picture shown twice is read once
    for (const Picture &picture : find(text, noteFile, root)) {
        auto it = made.find(picture.file);
        // A failure is stored as well, as an empty optional, so an unreadable file isn't tried
        // again for its next use.
        if (it == made.end())
            it = made.insert(picture.file, dataAddress(picture.file));
        if (*it)
            replacements.append({picture.address, **it});
    }
    return replaced(text, replacements);
}
