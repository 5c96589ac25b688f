/*
 * Finds the image files in "assets" folders that no note names. scan first gathers the targets of
 * all notes through referencedPaths, gives up if a note's text couldn't be had, and otherwise
 * takes those targets away from the files that candidates lists. Both sides pass through
 * resolvedPath before they are compared, so a file reached through a link and by its real path
 * counts as one. Doubtful cases lean towards keeping a file.
 */
#include "ImageCleanup.h"

#include <QDirIterator>
#include <QFileInfo>

#include "MarkdownHTMLPatterns.h"
#include "markdown/Attachments.h"
#include "notes/LinkPath.h"
#include "notes/Note.h"
#include "platform/Pattern.h"

namespace {

// Any level of the path counts, but only as a whole name: "trip/Assets/2/a.png" matches,
// "my-assets/a.png" doesn't.
bool inAssetsFolder(const QString &relative)
{
    const QStringList parts = relative.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return std::any_of(parts.cbegin(), parts.cend(), [](const QString &part) {
        return part.compare(QLatin1String("assets"), Qt::CaseInsensitive) == 0;
    });
}

} // namespace

const QRegularExpression &ImageCleanup::referencePattern()
{
    using namespace MarkdownPatterns;
    // Each of the three alternatives has one capture group: 1 for inline targets, 2 for "src"
    // values, 3 for definitions. referencedPaths walks groups 1 to 3, so a further alternative
    // needs that loop changed too. The multiline option lets "^" and "$" match at each line, which
    // definitions need.
    static const QRegularExpression rx = compilePattern(
        expand(QStringLiteral(R"(\]\({S}*<?((?:\\{.}|[^)>{s}\\])+)>?|(?<![{w}])src{S}*={S}*["']([^"']+)["'])"
                              R"(|^{S}*\[[^\]\n]+\]:{S}*<?({NS}+?)>?(?:{S}|$))")),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::MultilineOption);
    return rx;
}

const QSet<QString> &ImageCleanup::imageExtensions()
{
    // Lower case only; a suffix must be lowered before it is looked up.
    static const QSet<QString> set = {
        QStringLiteral("jpg"),  QStringLiteral("jpeg"), QStringLiteral("png"),  QStringLiteral("gif"),
        QStringLiteral("webp"), QStringLiteral("svg"),  QStringLiteral("heic"), QStringLiteral("heif"),
        QStringLiteral("avif"), QStringLiteral("tif"),  QStringLiteral("tiff"), QStringLiteral("bmp"),
    };
    return set;
}

QString ImageCleanup::resolvedPath(const QString &path)
{
    // Qt gives an empty canonical path for a file that doesn't exist, hence the cleaned path in
    // its place.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(path) : canonical;
}

ImageCleanup::References ImageCleanup::referencedPaths(const QList<Note> &notes, const QHash<QUuid, QString> &unlocked)
{
    References refs;
    const QRegularExpression &rx = referencePattern();
    for (const Note &note : notes) {
        // Without a file there is no place to resolve relative targets from.
        if (!note.fileURL())
            continue;
        const QString file = *note.fileURL();
        std::optional<QString> text;
        // A locked note's text is taken only from `unlocked`; one that isn't open there counts as
        // unreadable, which makes scan offer nothing.
        if (note.isLocked()) {
            const auto open = unlocked.constFind(note.id());
            if (open != unlocked.constEnd())
                text = *open;
        } else {
            text = note.loadText(false);
        }
        if (!text) {
            ++refs.unreadableNotes;
            continue;
        }
        for (auto it = rx.globalMatch(*text); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            for (int group = 1; group <= 3; ++group) {
                // The groups of the alternatives that didn't match start at -1.
                if (m.capturedStart(group) < 0)
                    continue;
                QString target = m.captured(group);
                // The pattern lets escaped parentheses into a target; the file is named without
                // the backslashes, so "a\(1\).png" becomes "a(1).png".
                target.replace(QLatin1String("\\("), QLatin1String("("));
                target.replace(QLatin1String("\\)"), QLatin1String(")"));
                // A link names its file percent-decoded; links written before "%" was encoded
                // name it as written. Either reading keeps the file.
                QString literal = target;
                // For "a%20b.png" the first reading names "a b.png"; the second, "a%2520b.png",
                // decodes to the file really called "a%20b.png".
                literal.replace(QLatin1Char('%'), QLatin1String("%25"));
                for (const QString &reading : {target, literal}) {
                    if (const std::optional<QString> path = LinkPath::resolve(reading, file))
                        refs.paths.insert(resolvedPath(Attachments::localPath(*path)));
                }
            }
        }
    }
    return refs;
}

QList<std::pair<QString, qint64>> ImageCleanup::candidates(const QString &root, const QDateTime &now)
{
    QList<std::pair<QString, qint64>> found;
    const QString rootPath = QDir::cleanPath(root);
    QDirIterator it(rootPath, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        if (!imageExtensions().contains(info.suffix().toLower()))
            continue;
        // Taken relative to the root, so a library that itself lies below a folder called "assets"
        // doesn't have all its images counted.
        const QString relative = path.startsWith(rootPath + QLatin1Char('/')) ? path.mid(rootPath.size() + 1) : path;
        if (!inAssetsFolder(relative))
            continue;
        // Folders are listed too, and one may be named like a picture, such as "old.png".
        if (info.isDir())
            continue;
        const QDateTime modified = info.lastModified();
        // A file changed 599 seconds ago is passed over, one of 600 is taken. A time in the future
        // gives a negative difference and is passed over as well.
        if (modified.isValid() && modified.secsTo(now) < graceSeconds)
            continue;
        found.append({path, info.exists() ? info.size() : 0});
    }
    return found;
}

UnusedImages ImageCleanup::scan(const QList<Note> &notes, const QString &root, const QDateTime &now,
                                const QHash<QUuid, QString> &unlocked)
{
    const References refs = referencedPaths(notes, unlocked);
    UnusedImages result;
    result.unreadableNotes = refs.unreadableNotes;
    // Any image may belong to a note that couldn't be read: nothing is offered then.
    if (refs.unreadableNotes > 0)
        return result;
    for (const auto &[path, size] : candidates(root, now)) {
        if (refs.paths.contains(resolvedPath(path)))
            continue;
        // Reported as found in the folder; the resolved form serves the comparison only.
        result.files.append(path);
        result.bytes += size;
    }
    // The folder walk promises no order.
    std::sort(result.files.begin(), result.files.end());
    return result;
}
