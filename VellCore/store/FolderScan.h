#pragma once

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>

// The walk of a folder library's tree: which note files it holds, with their dates, and which
// subfolders. Pure functions of the disk; safe on any thread.
class FolderScan
{
public:
    struct FileInfo
    {
        QString url; // the file's standardized path
        QDateTime created;
        QDateTime modified;
        bool available = true; // false while the content lives elsewhere (never on Linux)
        qint64 size = -1; // bytes; -1 when unknown
    };

    struct ScanResult
    {
        QList<FileInfo> files; // sorted walk order
        QSet<QString> folders; // relative to the root, no leading or trailing "/"
        bool rootReadable = false; // false when the root itself could not be listed
        bool truncated = false; // the file cap cut the walk short
    };

    static constexpr int maxFiles = 10000;

    static ScanResult scanTree(const QString &root);

    // Lower-cased extensions that make a file a note.
    static const QSet<QString> &fileExtensions();
    static bool isNoteFile(const QString &name);
    static bool isInAssetsFolder(const QString &path);

    // QDir::cleanPath of an absolute path ("." and ".." resolved, no trailing "/").
    static QString standardized(const QString &path);
};
