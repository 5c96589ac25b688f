#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>
#include <utility>

#include "platform/Result.h"

// Images that belong to notes. A note's pictures lie in "assets/<note file name>/" beside the
// note; notes of the synced library have virtual paths under "/VellCloud", and their pictures are
// real files at the same relative path under the synced library's picture folder.
class Attachments
{
public:
    Attachments() = delete;

    enum class Failure { noFolder, notAnImage };
    static QString message(Failure failure);

    // Where the synced library's pictures are: with its notes' files in the mirrored folder when
    // one is set, else the application's "Attachments" folder. Set on the main thread; read anywhere.
    static QString syncedDirectory();
    static void setSyncedDirectory(const std::optional<QString> &folder);
    // A path under the synced library's virtual root, mapped into `syncedDirectory`; any other path
    // (and a path that only begins with the root's name) unchanged.
    static QString localPath(const QString &path);
    // The same for file URLs; web and data URLs unchanged.
    static QUrl localURL(const QUrl &url);

    // Told of each image file written for a note, and of each that sync wrote or removed. Set by
    // the sync layer on the main thread; called on the thread of the write.
    static inline std::function<void(const QString &path)> didAdd;
    static inline std::function<void(const QString &path)> didArrive;

    static Result<void> moveToTrash(const QString &path);
    // The extension of image bytes by their first bytes: png, jpg, gif, webp, avif, heic or svg.
    static std::optional<QString> sniffedExtension(const QByteArray &bytes);
    // Bytes to store and their extension: the common web formats as they are, other readable
    // images as JPEG (photographs) or PNG; nothing for bytes that are no readable image.
    static std::optional<std::pair<QByteArray, QString>> normalizedImage(const QByteArray &bytes);
    // A file name from a dropped file's name: characters that break paths or links become blanks,
    // at most 80 characters; "image-" and the date when nothing is left.
    static QString imageFileBase(const std::optional<QString> &name, const QDateTime &date);
    // The link target that names a relative image path exactly: "%" and "#" are encoded as well,
    // since links are percent-decoded and cut at "#" when they are read.
    static QString linkTarget(const QString &relativePath);
};
