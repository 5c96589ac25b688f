/*
 * Copies a resource folder's files to disk under the same relative paths and returns the cleaned
 * target folder. The first file that can't be read or written ends the copy with none; files
 * already copied stay.
 */
#include "HarnessManifests.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include "platform/AppSupport.h"
#include "platform/FileIO.h"

std::optional<QString> HarnessManifests::bundledFolder()
{
    return extract(QStringLiteral(":/Harnesses"), AppSupport::cacheDirectory() + QStringLiteral("/Harnesses"));
}

std::optional<QString> HarnessManifests::extract(const QString &resourceFolder, const QString &folder)
{
    if (!QFileInfo(resourceFolder).isDir())
        return std::nullopt;
    QDirIterator files(resourceFolder, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString from = files.next();
        // The resource folder's own length is cut off: ":/Harnesses/vell/a.js" loses its first 11
        // characters, and "/vell/a.js" goes behind the target folder.
        const QString to = folder + from.mid(resourceFolder.size());
        QFile source(from);
        if (!source.open(QIODevice::ReadOnly))
            return std::nullopt;
        const QByteArray bytes = source.readAll();
        // Written only when it differs: several copies of the application may ask at once, and an
        // unchanged file is left as it is.
        QFile current(to);
        if (current.open(QIODevice::ReadOnly) && current.readAll() == bytes)
            continue;
        current.close();
        if (!FileIO::createDirectory(QFileInfo(to).absolutePath()) || !FileIO::writeData(bytes, to))
            return std::nullopt;
    }
    return QDir::cleanPath(folder);
}
