#pragma once

#include <QString>
#include <QUrl>
#include <optional>

// How a link from one note to another file is written (a relative, lightly percent-encoded path)
// and turned back into a file path. Paths are absolute, cleaned file-system paths.
class LinkPath
{
public:
    // Escapes space, "(", ")", "<" and ">"; everything else stays as it is.
    static QString encode(const QString &path);
    // From the folder that holds the linking note to a file.
    static QString relative(const QString &fromFolder, const QString &toFile);
    // The file a link target points to, or nothing for web and mail addresses and anchors.
    // `fromFile` is the linking note's file, when it has one.
    static std::optional<QString> resolve(const QString &target, const std::optional<QString> &fromFile);
    static std::optional<QString> resolve(const QUrl &target, const std::optional<QString> &fromFile);

    // Removes "." and "..", collapses slashes.
    static QString standardize(const QString &path);
};
