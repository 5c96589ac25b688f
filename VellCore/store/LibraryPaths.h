#pragma once

#include <QString>
#include <optional>

// Paths and file names inside a library folder. Pure functions of their arguments, apart from
// uniqueFileURL, which asks the disk which names are taken.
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
// Where `path` is after `from` moved to `to`; none when it is neither `from` nor below it.
std::optional<QString> rewritten(const QString &path, const QString &from, const QString &to);

// A file name base made from a note's title: characters that file systems or the shell treat
// specially become "-", at most 100 user-perceived characters, never empty or hidden.
QString sanitize(const QString &name);
// dir/base.ext, or the first of "base 2", "base 3", … that no file takes; standardized.
QString uniqueFileURL(const QString &dir, const QString &base, const QString &ext);

} // namespace LibraryPaths
