#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>
#include <functional>
#include <optional>
#include <span>

#include "platform/Result.h"

// File operations that report the file system's own error text and never retry or clean up.
// Every write of a user or application file goes through writeData / write: a temporary file
// beside the target, flushed to disk, then renamed over it.
class FileIO
{
public:
    static Result<void> move(const QString &from, const QString &to);
    static Result<void> copy(const QString &from, const QString &to);
    // To the freedesktop Trash; never deletes for good.
    static Result<void> trash(const QString &path);
    static Result<void> remove(const QString &path);
    // Creates the folder and missing parents; an existing folder is no error.
    static Result<void> createDirectory(const QString &path);
    static Result<void> write(const QString &text, const QString &path);
    // The atomic save. A new file gets `newFilePermissions`; an existing file keeps its own.
    static Result<void> writeData(const QByteArray &bytes, const QString &path,
                                  QFileDevice::Permissions newFilePermissions = defaultPermissions());
    // The same save of the pieces one after another, without joining them in memory first.
    static Result<void> writeData(std::span<const QByteArrayView> pieces, const QString &path,
                                  QFileDevice::Permissions newFilePermissions = defaultPermissions());
    // The same save of `count` pieces asked for in turn: a piece's bytes need stay valid only until
    // the next one is asked for. A piece that can't be had fails the save and keeps the old file.
    using PieceSource = std::function<std::optional<QByteArrayView>(qsizetype index)>;
    static Result<void> writeData(qsizetype count, const PieceSource &piece, const QString &path,
                                  QFileDevice::Permissions newFilePermissions = defaultPermissions());
    static QFileDevice::Permissions defaultPermissions();
    static QFileDevice::Permissions privatePermissions(); // 0600
};
