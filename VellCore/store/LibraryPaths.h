#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

// Paths and file names inside a library folder. Pure functions of their arguments, apart from
// uniqueFileURL and linksOutside, which ask the disk.
namespace LibraryPaths {

// The file's path relative to the root ("" for the root itself); a path outside the root gives
// its last component. Both paths are standardized first.
QString relPath(const QString &file, const QString &root);
// The same on paths taken as they are, without standardizing.
QString subpath(const QString &file, const QString &root);
// The folder of a file relative to the (standardized) root, "" at the top or outside it.
QString folderPathOf(const QString &file, const QString &rootPath);
QString lastComponent(const QString &path);
// Everything before the last "/", or "" without one.
QString parentPart(const QString &path);
// Whether `path` is `folder` itself or lies below it.
bool isAtOrBelow(const QString &path, const QString &folder);
// Where `path` is after `from` moved to `to`; none when it is neither `from` nor below it.
std::optional<QString> rewritten(const QString &path, const QString &from, const QString &to);
// The link on the way from `root` to the file at `path` (the file itself, or one of the folders it
// lies in) that leads to something that doesn't lie inside `root` (both with every link resolved);
// none when there is no such link. A dangling link counts as leading outside; what doesn't exist
// yet (a new file, a folder still to be made) is no link.
std::optional<QString> linkOutside(const QString &path, const QString &root);
inline bool linksOutside(const QString &path, const QString &root)
{
    return linkOutside(path, root).has_value();
}

// The longest file name base the store makes, in UTF-8 bytes: with the longest extension and a
// " 99" suffix the name stays within the 255 bytes a file system takes.
inline constexpr qint64 maxBaseBytes = 240;
// The text cut at a character boundary to at most `maxBytes` UTF-8 bytes.
QString cutToBytes(const QString &text, qint64 maxBytes);
// A file name base made from a note's title: characters that file systems or the shell treat
// specially become "-", at most 100 user-perceived characters and maxBaseBytes, never empty or
// hidden.
QString sanitize(const QString &name);
// A free path beside `path` for a copy of the other side of a conflict: its stem +
// " (conflict, " + the device + " " + "d MMM HH-mm" + ").md".
QString conflictCopyURL(const QString &path, const QString &device, const QDateTime &when);
// dir/base.ext, or the first of "base 2", "base 3", … that no file takes; standardized.
QString uniqueFileURL(const QString &dir, const QString &base, const QString &ext);

} // namespace LibraryPaths
