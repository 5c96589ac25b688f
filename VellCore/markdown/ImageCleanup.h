#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <utility>

class Note;

// The image files in a library's "assets" folders that no note refers to.
struct UnusedImages
{
    QStringList files; // ascending by path
    qint64 bytes = 0;
    // Notes whose text couldn't be examined (locked, not downloaded, unreadable). Any image may be
    // theirs, so while there are such notes no file is offered.
    int unreadableNotes = 0;

    bool isEmpty() const { return files.isEmpty(); }
};

// The pure steps of the search: what the notes refer to, which files could go, and the two
// together. Paths are compared with symbolic links resolved. Any thread.
class ImageCleanup
{
public:
    ImageCleanup() = delete;

    // Inline link and image targets, HTML "src" values and reference definitions.
    static const QRegularExpression &referencePattern();
    static const QSet<QString> &imageExtensions();
    // Files changed this recently may belong to an edit not saved yet.
    static constexpr qint64 graceSeconds = 600;

    struct References
    {
        QSet<QString> paths;
        int unreadableNotes = 0;
    };
    // `unlocked`: the plain texts of locked notes that are open now.
    static References referencedPaths(const QList<Note> &notes, const QHash<QUuid, QString> &unlocked = {});
    static QList<std::pair<QString, qint64>> candidates(const QString &root, const QDateTime &now);
    static UnusedImages scan(const QList<Note> &notes, const QString &root, const QDateTime &now,
                             const QHash<QUuid, QString> &unlocked = {});

    // The path with symbolic links resolved, or cleaned when it doesn't exist.
    static QString resolvedPath(const QString &path);
};
