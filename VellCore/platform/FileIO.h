#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>
#include <span>
#include <utility>

#include "platform/Result.h"

// File operations that report the file system's own error text and never retry or clean up.
// Every write of a user or application file goes through writeData / write: a temporary file
// beside the target, flushed to disk, then renamed over it. Only a regular file is ever written:
// a device, FIFO or socket is never replaced, and a link is written through only to a regular
// file (the very file read, when the caller knows it).
class FileIO
{
public:
    // A file's identity on this computer: its device and inode.
    using Identity = std::pair<quint64, quint64>;
    // The identity of the file at `path`, links followed; none when there is none.
    static std::optional<Identity> identityOf(const QString &path);
    // Where a save of `path` lands: `path` itself when it holds a regular file or nothing yet; the
    // file a link at `path` points to when that is a regular file and, given `readFrom`, the file
    // it identifies. Anything else is refused with the reason. Given `within` (the folder the file
    // belongs to, a library), a link on the way from it (a folder swapped for one) that leads out of
    // it is refused too, and so is a link among the folders that leads to another file than
    // `readFrom`.
    static Result<QString> saveTarget(const QString &path, const std::optional<Identity> &readFrom = std::nullopt,
                                      const QString &within = QString());

    // The links on the way from `root` down to `path`: its folders below `root`, then the file.
    struct LinksOnTheWay
    {
        // The first that leads to something outside `root` (links resolved), a dangling one
        // included: the path of that folder or of the file itself.
        std::optional<QString> outside;
        // Whether one of the folders below `root` is a link at all.
        bool folderLink = false;
    };
    static LinksOnTheWay linksOnTheWay(const QString &path, const QString &root);

    static Result<void> move(const QString &from, const QString &to);
    static Result<void> copy(const QString &from, const QString &to);
    // To the freedesktop Trash; never deletes for good.
    static Result<void> trash(const QString &path);
    static Result<void> remove(const QString &path);
    // Creates the folder and missing parents; an existing folder is no error.
    static Result<void> createDirectory(const QString &path);
    static Result<void> write(const QString &text, const QString &path, const QString &within = QString());
    // The atomic save to saveTarget(path, readFrom, within). A new file gets `newFilePermissions`;
    // an existing file keeps its own.
    static Result<void> writeData(const QByteArray &bytes, const QString &path,
                                  QFileDevice::Permissions newFilePermissions = defaultPermissions(),
                                  const std::optional<Identity> &readFrom = std::nullopt,
                                  const QString &within = QString());
    // The same save of the pieces one after another, without joining them in memory first.
    static Result<void> writeData(std::span<const QByteArrayView> pieces, const QString &path,
                                  QFileDevice::Permissions newFilePermissions = defaultPermissions(),
                                  const std::optional<Identity> &readFrom = std::nullopt,
                                  const QString &within = QString());
    // The same save of `count` pieces asked for in turn: a piece's bytes need stay valid only until
    // the next one is asked for. A piece that can't be had fails the save and keeps the old file.
    using PieceSource = std::function<std::optional<QByteArrayView>(qsizetype index)>;
    static Result<void> writeData(qsizetype count, const PieceSource &piece, const QString &path,
                                  QFileDevice::Permissions newFilePermissions = defaultPermissions(),
                                  const std::optional<Identity> &readFrom = std::nullopt,
                                  const QString &within = QString());

    // The temporary file of a save lies beside its target under a name with this prefix, locked
    // (flock) by the save from its making until it is renamed or removed.
    static constexpr char temporaryPrefix[] = ".tobu-save-";
    static constexpr std::chrono::seconds leftoverAge{60};
    // Removes the temporary file `name` in the open folder `folder` when it is a leftover of a
    // save that ended without finishing: no save holds its lock and it is older than leftoverAge.
    // True when it was removed.
    static bool removeLeftover(int folder, const QByteArray &name);
    static QFileDevice::Permissions defaultPermissions();
    static QFileDevice::Permissions privatePermissions(); // 0600
};
