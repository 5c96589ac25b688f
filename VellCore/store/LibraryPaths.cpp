/*
 * Works out where files lie in a library by comparing path text, and builds file names that fit
 * the disk. A conflict copy's name runs through most of it: sanitize() cleans the device name,
 * cutToBytes() shortens the stem, and uniqueFileURL() numbers the result until it is free. The one
 * state kept between calls is a per-thread table of folder names.
 */
#include "store/LibraryPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTextBoundaryFinder>

#include "notes/ContentStamp.h"
#include "platform/FileIO.h"
#include "platform/TextTrim.h"
#include "platform/ThreadOwn.h"

namespace LibraryPaths {

QString relPath(const QString &file, const QString &root)
{
    const QString filePath = QDir::cleanPath(file);
    const QString rootPath = QDir::cleanPath(root);
    if (filePath == rootPath)
        return QString();
    // The added slash keeps a sibling out: with root "/a/lib", "/a/lib2/x.md" is not inside.
    if (filePath.startsWith(rootPath + '/'))
        return filePath.mid(rootPath.size() + 1);
    return QFileInfo(filePath).fileName();
}

QString subpath(const QString &file, const QString &root)
{
    const QString prefix = root.endsWith('/') ? root : root + '/';
    if (file.startsWith(prefix))
        return file.mid(prefix.size());
    return QFileInfo(file).fileName();
}

QString folderPathOf(const QString &file, const QString &rootPath)
{
    const QString parent = QDir::cleanPath(QFileInfo(file).path());
    const QString prefix = rootPath + '/';
    // A file directly in the root also ends here, since its parent lacks the trailing slash.
    if (!parent.startsWith(prefix))
        return QString();
    // Every note keeps its folder for good: the notes of one folder read on one thread hold one
    // copy of its name instead of one each. A few dozen places per thread, so that the folders
    // of a first read, whose files come a slice of one folder at a time from several threads
    // and the newest first, mostly find their name still there.
    struct Recent
    {
        QString names[64];
    };
    auto &recent = threadOwn<Recent>().names;
    const QStringView folder = QStringView(parent).mid(prefix.size());
    // Two folders that hash to one place just replace each other; the name is compared before use,
    // so a collision costs a new copy, not a wrong folder.
    QString &slot = recent[qHash(folder) % std::size(recent)];
    if (slot != folder)
        slot = folder.toString();
    return slot;
}

QString lastComponent(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? path : path.mid(slash + 1);
}

QString parentPart(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? QString() : path.left(slash);
}

bool isAtOrBelow(const QString &path, const QString &folder)
{
    // The character after the prefix decides: "Work/a.md" is below "Work", "Workshop" is not.
    return path.startsWith(folder) && (path.size() == folder.size() || path[folder.size()] == u'/');
}

std::optional<QString> rewritten(const QString &path, const QString &from, const QString &to)
{
    if (!isAtOrBelow(path, from))
        return std::nullopt;
    // The rest keeps its leading slash: "A/b.md" with "A" moved to "C/D" gives "C/D" + "/b.md".
    return to + path.mid(from.size());
}

std::optional<QString> linkOutside(const QString &path, const QString &root)
{
    return FileIO::linksOnTheWay(path, root).outside;
}

QString cutToBytes(const QString &text, qint64 maxBytes)
{
    if (ContentStamp::utf8Length(text) <= maxBytes)
        return text;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype kept = 0;
    qsizetype previous = 0;
    qint64 bytes = 0;
    // Adds whole graphemes while they fit, so no character is split: "né" cut to 2 bytes counts 1,
    // then 3, and keeps "n".
    while (graphemes.toNextBoundary() >= 0) {
        const qsizetype position = graphemes.position();
        bytes += ContentStamp::utf8Length(QStringView(text).mid(previous, position - previous));
        if (bytes > maxBytes)
            break;
        kept = position;
        previous = position;
    }
    return text.left(kept).trimmed();
}

QString conflictCopyURL(const QString &path, const QString &device, const QDateTime &when)
{
    const QFileInfo info(path);
    // A fixed locale keeps month names the same on every system.
    const QString stamp
        = QLocale(QLocale::English, QLocale::UnitedStates).toString(when, QStringLiteral("d MMM HH-mm"));
    const QString tail = QStringLiteral(" (conflict, ") + sanitize(device) + ' ' + stamp + ')';
    // The tail is measured first so that only the stem is shortened: " (conflict, Mac 5 Mar
    // 09-07)" takes 28 bytes and leaves 212 of 240.
    const QString stem = cutToBytes(info.completeBaseName(), maxBaseBytes - ContentStamp::utf8Length(tail));
    return uniqueFileURL(info.path(), stem + tail, QStringLiteral("md"));
}

QString sanitize(const QString &name)
{
    static const QString forbidden = QStringLiteral("/:\\?%*|\"<>\n\r\t");
    QString result = name;
    for (QChar &c : result) {
        if (forbidden.contains(c))
            c = '-';
    }
    // Runs after the replacement, so a newline or tab at either end is already "-" and isn't
    // trimmed.
    result = cutToBytes(firstGraphemes(trimmedHorizontal(result), 100), maxBaseBytes);
    // A leading dot would hide the file, so ".env" becomes "Untitled" as a whole.
    if (result.isEmpty() || result.startsWith('.'))
        return QStringLiteral("Untitled");
    return result;
}

QString uniqueFileURL(const QString &dir, const QString &base, const QString &ext)
{
    const QString suffix = ext.isEmpty() ? QString() : '.' + ext;
    QString candidate = dir + '/' + base + suffix;
    // Numbering starts at 2: "Note.md", then "Note 2.md".
    for (int n = 2; QFileInfo::exists(candidate); ++n)
        candidate = dir + '/' + base + ' ' + QString::number(n) + suffix;
    return QDir::cleanPath(candidate);
}

} // namespace LibraryPaths
