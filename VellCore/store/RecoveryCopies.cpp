/*
 * Writes unsaved note texts to files of their own and records the file names in a hidden list
 * beside them. keep adds to that list, and takeUntold reads it, drops the names whose files are
 * gone and removes it. The list on disk is all the two share, so it carries the names from one run
 * to the next.
 */
#include "store/RecoveryCopies.h"

#include <QDir>
#include <QFile>
#include <QtDebug>

#include <sys/stat.h>

#include "platform/AppSupport.h"
#include "platform/FileIO.h"
#include "store/LibraryPaths.h"

namespace {

// The names of the files still to be named, one a line, beside them.
QString untoldList(const QString &in)
{
    return in + QStringLiteral("/.untold");
}

QStringList readUntold(const QString &in)
{
    QFile file(untoldList(in));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Skipping empty parts also drops the one after the closing newline that keep writes.
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

} // namespace

namespace RecoveryCopies {

QString folder()
{
    return AppSupport::directory() + QStringLiteral("/Recovered");
}

QStringList keep(const QList<Unsaved> &notes, const QDateTime &when, const QString &in)
{
    if (notes.isEmpty())
        return {};
    // mkpath makes only the parents, so that the folder itself comes from mkdir with mode 0700; a
    // folder that exists already keeps the mode it has.
    QDir().mkpath(QFileInfo(in).absolutePath());
    ::mkdir(QFile::encodeName(in).constData(), 0700);
    const QString date = when.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH-mm-ss"));
    QStringList kept;
    for (const Unsaved &note : notes) {
        const QString base
            = LibraryPaths::cutToBytes(LibraryPaths::sanitize(note.title) + u' ' + date, LibraryPaths::maxBaseBytes);
        const QString path = LibraryPaths::uniqueFileURL(in, base, QStringLiteral("md"));
        if (const Result<void> written = FileIO::writeData(note.text.toUtf8(), path, FileIO::privatePermissions());
            !written.ok()) {
            qWarning().noquote() << QStringLiteral("Tobu: couldn't keep the unsaved text of \u201c") + note.title
                    + QStringLiteral("\u201d: ") + written.error();
            // One note that fails doesn't stop the rest: it is only left out of the answer and of
            // the list.
            continue;
        }
        kept.append(path);
    }
    if (!kept.isEmpty()) {
        // The names still listed are read back and written again ahead of the new ones, so two
        // quits in a row leave both sets for the next start.
        QStringList untold = readUntold(in);
        for (const QString &path : std::as_const(kept))
            untold.append(QFileInfo(path).fileName());
        if (const Result<void> listed
            = FileIO::writeData((untold.join(u'\n') + u'\n').toUtf8(), untoldList(in), FileIO::privatePermissions());
            !listed.ok())
            qWarning().noquote() << QStringLiteral("Tobu: couldn't note the recovered files: ") + listed.error();
    }
    return kept;
}

QStringList takeUntold(const QString &in)
{
    QStringList files;
    for (const QString &name : readUntold(in)) {
        const QString path = in + u'/' + name;
        // A file the user moved or removed since is not named.
        if (QFileInfo(path).isFile())
            files.append(path);
    }
    (void)FileIO::remove(untoldList(in));
    return files;
}

} // namespace RecoveryCopies
