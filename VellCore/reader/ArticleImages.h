#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

#include "platform/NetPolicy.h"
#include "platform/TextRange.h"

// A clipped article's web pictures copied beside its note ("assets/<note's name>/01.jpg"), so the
// note reads offline. The pictures are outside input: at most sixty per note, each under its size
// bound and checked to be a picture by its bytes; their file names are ours, never the page's.
class ArticleImages
{
public:
    struct Found
    {
        TextRange range; // the address inside the link's parentheses
        QUrl url;
    };

    static constexpr int maxImages = 60;
    static constexpr qint64 maxImageBytes = 20000000;
    static constexpr int timeoutSecs = 15;

    static QList<Found> find(const QString &text);
    // "png", "jpg", "gif", "webp", "avif", "heic", "svg" or nothing.
    static std::optional<QString> imageExtension(const QByteArray &bytes);
    // Downloads the pictures of `text` and gives it back with their links pointing at the copies;
    // a picture that can't be had keeps its web link. The pictures are what a page found at
    // `pageReach` names, and they are stored inside the library folder `within`. `done` runs later
    // on the main thread, unless `context` is gone.
    static void localize(const QString &text, const QString &noteFile, const QString &within, NetReach pageReach,
                         QObject *context, std::function<void(QString)> done);
    // Where a note's pictures go.
    static QString folderFor(const QString &noteFile);
    // Stores one downloaded picture as number `index` (from 0) in `folder`; its file name, or
    // nothing for bytes that aren't a picture or can't be written.
    static std::optional<QString> store(const QByteArray &bytes, int index, const QString &folder,
                                        const QString &within = QString());
    // The text with each found link whose address has a file name pointed at it.
    static QString rewrite(const QString &text, const QList<Found> &links, const QHash<QUrl, QString> &fileNames,
                           const QString &prefix);
};
