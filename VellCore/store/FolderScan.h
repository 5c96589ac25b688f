#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>
#include <functional>
#include <memory>

class BodyLoader;
class Note;

// The walk of a folder library's tree and the reading of its note files: which note files it
// holds, with their dates, which subfolders, and the notes made from the files. Functions of the
// disk that change nothing on it but the leftovers of interrupted saves, which a walk removes;
// safe on any thread.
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
        quint64 device = 0; // with the inode, the file's identity; both 0 when unknown
        quint64 inode = 0;
        bool outside = false; // a link to a file outside the library: listed, never changed
    };

    struct ScanResult
    {
        QList<FileInfo> files; // sorted walk order
        QSet<QString> folders; // relative to the root, no leading or trailing "/"
        bool rootReadable = false; // false when the root itself could not be listed
        bool truncated = false; // the file cap cut the walk short
    };

    // Gets each note read together with its text; called on worker threads.
    using ReadCallback = std::function<void(const Note &note, const QString &text)>;

    static constexpr int maxFiles = 10000;
    // A rescan reads a file again when its date moved by more than this either way.
    static constexpr qint64 dateToleranceMs = 500;

    static ScanResult scanTree(const QString &root);

    // The notes of the files, read in parallel; a file known by path keeps its id. A file that
    // changed since the walk listed it, or while it was read, yields no note (nor does one that
    // can't be read): its change brings a rescan. Texts go to `bodies` when given. When `first` is given and there are
    // more than `firstBatch` files, the most recently modified are read first and handed to it, so they can be shown
    // while the rest is read; the notes returned hold those very notes again, all in the files' order.
    static constexpr qsizetype firstBatch = 400;
    static QList<Note> loadNotes(const QList<FileInfo> &files, const QString &root, const QHash<QString, QUuid> &ids,
                                 const std::shared_ptr<BodyLoader> &bodies, const ReadCallback &onRead,
                                 const std::function<void(const QList<Note> &first)> &first = {});
    // The files a rescan must read again, read: new paths, unknown notes, and files whose date
    // moved by more than the tolerance either way or whose size changed.
    static QList<Note> loadChanged(const QList<FileInfo> &files, const QHash<QString, QUuid> &ids,
                                   const QHash<QUuid, QDateTime> &known, const QHash<QUuid, qint64> &knownSizes,
                                   const QString &root, const std::shared_ptr<BodyLoader> &bodies,
                                   const ReadCallback &onRead);
    // One note per file: the one known by `idsByPath` for it, else the first; notes without a
    // file all stay.
    static QList<Note> uniqueByFile(const QList<Note> &notes, const QHash<QString, QUuid> &idsByPath);

    // Lower-cased extensions that make a file a note.
    static const QSet<QString> &fileExtensions();
    static bool isNoteFile(const QString &name);
    static bool isInAssetsFolder(const QString &path);

    // Whether `what` is told for the first time in this process: the rescans every half minute
    // would otherwise repeat on the console what a walk finds each time.
    static bool firstTelling(const QString &what);

    // QDir::cleanPath of an absolute path ("." and ".." resolved, no trailing "/").
    static QString standardized(const QString &path);
};
