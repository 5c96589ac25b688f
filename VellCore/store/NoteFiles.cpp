// Files in and out of the library: pictures added to notes, the search for pictures no note uses,
// and notes exported to or imported from Markdown and text files.
#include "store/NoteFiles.h"

#include <QFileInfo>
#include <QFuture>
#include <QMimeDatabase>
#include <QtDebug>

#include "markdown/Attachments.h"
#include "markdown/ExportImages.h"
#include "markdown/ImageCache.h"
#include "markdown/ImageCleanup.h"
#include "markdown/MarkdownHTML.h"
#include "notes/LockManager.h"
#include "notes/MarkdownGrammar.h"
#include "platform/Clock.h"
#include "platform/FileIO.h"
#include "platform/Pattern.h"
#include "platform/ReadTextFile.h"
#include "platform/TextTrim.h"
#include "platform/Workers.h"
#include "store/LibraryPaths.h"
#include "store/NoteStore.h"
#include "store/SyncedLibraryPart.h"

// ---- Pictures ----

Result<QString> NoteFiles::attachImage(const QByteArray &bytes, const std::optional<QString> &name, const QUuid &id)
{
    const std::optional<Note> found = m_store.note(id);
    // The picture goes into a folder beside the note's file, so a note that has no file is refused
    // before the bytes are looked at.
    if (!found || !found->fileURL())
        return Result<QString>::failure(Attachments::message(Attachments::Failure::noFolder));
    // A pair: the bytes to write and the extension to write them under, so the suffix of the file
    // comes from here and not from the name given.
    const auto image = Attachments::normalizedImage(bytes);
    if (!image)
        return Result<QString>::failure(Attachments::message(Attachments::Failure::notAnImage));
    const QFileInfo file(*found->fileURL());
    // Only the last suffix is cut: "Plan.v1.md" and "Plan.v2.md" give "Plan.v1" and "Plan.v2", so
    // the two notes keep their pictures in separate folders.
    const QString stem = file.completeBaseName();
    const QString folder = Attachments::localPath(file.path()) + QLatin1Char('/') + NoteStore::assetsFolderName
        + QLatin1Char('/') + stem;
    if (const Result<void> made = FileIO::createDirectory(folder); !made)
        return Result<QString>::failure(made.error());

    const QString base = Attachments::imageFileBase(name, Clock::now());
    const QString &extension = image->second;
    QString fileName = base + QLatin1Char('.') + extension;
    // Counts from 2 until a name is free: with "photo.png" and "photo-2.png" there already, the
    // new file is "photo-3.png" and the earlier pictures keep theirs.
    for (int k = 2; QFileInfo::exists(folder + QLatin1Char('/') + fileName); ++k)
        fileName = base + QLatin1Char('-') + QString::number(k) + QLatin1Char('.') + extension;
    const QString path = folder + QLatin1Char('/') + fileName;
    // Beside the note inside the library: never through a folder swapped for a link out of it.
    const QString within = m_store.library().isSynced() ? Attachments::syncedDirectory()
                                                        : m_store.library().folderURL().value_or(QString());
    if (const Result<void> written
        = FileIO::writeData(image->first, path, FileIO::defaultPermissions(), std::nullopt, within);
        !written)
        return Result<QString>::failure(written.error());
    // The hook may be unset. It is called only after the write succeeded, so the path it gets is
    // that of a finished file.
    if (Attachments::didAdd)
        Attachments::didAdd(path);

    // Without a name the alt text stays empty, although the file itself still got a base name
    // above.
    const QString alt = name ? Attachments::imageFileBase(name, Clock::now()) : QString();
    // The address is relative to the note's own folder: "photo.png" of the note "Rome.md" becomes
    // "assets/Rome/photo.png" before linkTarget prepares it for the link.
    return QStringLiteral("![") + alt + QStringLiteral("](")
        + Attachments::linkTarget(NoteStore::assetsFolderName + QLatin1Char('/') + stem + QLatin1Char('/') + fileName)
        + QLatin1Char(')');
}

// What the scan needs is gathered here on the calling thread and copied into the task, so the task
// holds no reference to the store.
QFuture<UnusedImages> NoteFiles::findUnusedImages()
{
    QString root;
    switch (m_store.library().kind()) {
    case LibraryKind::folder: root = *m_store.library().folderURL(); break;
    case LibraryKind::synced: root = Attachments::syncedDirectory(); break;
    case LibraryKind::builtIn: return QtFuture::makeReadyFuture(UnusedImages{});
    }
    const QList<Note> notes = m_store.notes();
    QHash<QUuid, QString> unlocked;
    // The lock manager is asked only when some note is locked; otherwise the scan gets an empty
    // map.
    if (std::any_of(notes.cbegin(), notes.cend(), [](const Note &n) { return n.isLocked(); }))
        unlocked = LockManager::shared().unlocked();
    const QDateTime now = Clock::now();
    return Workers::general().run(
        [notes, root, now, unlocked] { return ImageCleanup::scan(notes, root, now, unlocked); });
}

// A file that can't be moved is logged and passed over and the rest are still tried, so the result
// may be less than the number of files.
int NoteFiles::trashImages(const QStringList &files)
{
    int moved = 0;
    for (const QString &path : files) {
        const Result<void> trashed = FileIO::trash(path);
        if (trashed) {
            ++moved;
            continue;
        }
        qWarning().noquote() << QStringLiteral("[Vell] couldn't trash ") + path + QStringLiteral(": ")
                + trashed.error();
    }
    // Once for the whole batch, and not at all when no file has left its place.
    if (moved > 0)
        ImageCache::shared().reloadLocalFiles();
    return moved;
}

// ---- Export ----

QString NoteFiles::markdownType()
{
    // The initializer runs once, so the MIME database is asked on the first call only.
    static const QString type = [] {
        const QMimeType markdown = QMimeDatabase().mimeTypeForName(QStringLiteral("text/markdown"));
        return markdown.isValid() ? markdown.name() : QStringLiteral("text/plain");
    }();
    return type;
}

Result<QString> NoteFiles::exportableText(const QUuid &id) const
{
    const std::optional<Note> found = m_store.note(id);
    if (!found)
        return Result<QString>::failure(QStringLiteral("The note is gone."));
    if (found->isLocked()) {
        // Its stored text is the sealed form; only the open note's plain text may leave.
        const auto &open = LockManager::shared().unlocked();
        // The map holds the open notes by id, so this text comes from memory and not from the
        // note's file.
        if (const auto it = open.constFind(id); it != open.constEnd())
            return *it;
        return Result<QString>::failure(QStringLiteral("\u201c") + found->title()
                                        + QStringLiteral("\u201d is locked. Unlock it to export or print it."));
    }
    if (const std::optional<QString> text = found->loadText(true))
        return *text;
    return Result<QString>::failure(QStringLiteral("The note\u2019s text couldn\u2019t be read."));
}

namespace {

// A name in `folder` for a copy of a picture: its own name, or "name-2" and so on; a file already
// there with the same bytes (an earlier export of the note) is the copy.
struct CopyName
{
    QString name;
    // Set when the name belongs to a file that already holds these bytes, so the caller has
    // nothing to write.
    bool written = false;
};
// Tries "cat.png", "cat-2.png", "cat-3.png" in turn. If "cat.png" is another picture and
// "cat-2.png" holds these very bytes, the result is "cat-2.png" with `written` set.
CopyName copyName(const QString &folder, const QString &file, const QByteArray &bytes, const QSet<QString> &taken)
{
    const QFileInfo info(file);
    const QString base = info.completeBaseName(), suffix = info.suffix();
    for (int k = 1;; ++k) {
        const QString name = (k == 1 ? base : base + QLatin1Char('-') + QString::number(k))
            + (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix);
        // A name given out in this export belongs to one source file; another source of the same
        // name moves on to the next number even if its bytes are equal.
        if (taken.contains(name))
            continue;
        const QString path = folder + QLatin1Char('/') + name;
        // exists() follows links and says no to one whose target is missing, so the second test
        // keeps such a link from passing as a free name.
        if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
            return {name, false};
        // A file that can't be read yields no value, which compares unequal even to empty bytes,
        // and the count goes on.
        if (readRegularFile(path) == bytes)
            return {name, true};
    }
}

} // namespace

Result<QString> NoteFiles::withPicturesBeside(const Note &note, const QString &text, const QString &target) const
{
    const std::optional<QString> root = m_store.library().folderURL();
    if (!root || !note.fileURL())
        return text;
    const QList<ExportImages::Picture> pictures = ExportImages::find(text, *note.fileURL(), *root);
    if (pictures.isEmpty())
        return text;
    // Beside the exported file as the library keeps them beside a note: "assets/<its name>/".
    const QFileInfo out(target);
    // The relative form goes into the links and the absolute one is where the copies are written:
    // for "/out/Rome.md" they are "assets/Rome" and "/out/assets/Rome".
    const QString relativeFolder = NoteStore::assetsFolderName + QLatin1Char('/') + out.completeBaseName();
    const QString folder = out.absolutePath() + QLatin1Char('/') + relativeFolder;
    QHash<QString, QString> copies; // picture file -> its copy's name
    QSet<QString> taken;
    QList<std::pair<TextRange, QString>> links;
    for (const ExportImages::Picture &picture : pictures) {
        // A picture linked several times is read and copied once; its later links take the name
        // found here.
        auto copy = copies.constFind(picture.file);
        if (copy == copies.constEnd()) {
            const std::optional<QByteArray> bytes = readRegularFile(picture.file);
            if (!bytes)
                continue; // the link stays as it was, as broken as in the note
            // Made only after a picture could be read, so a note whose picture links are all
            // broken leaves no empty folder behind.
            if (const Result<void> made = FileIO::createDirectory(folder); !made)
                return Result<QString>::failure(made.error());
            const CopyName name = copyName(folder, picture.file, *bytes, taken);
            if (!name.written)
                if (const Result<void> written = FileIO::writeData(*bytes, folder + QLatin1Char('/') + name.name);
                    !written)
                    return Result<QString>::failure(written.error());
            taken.insert(name.name);
            // insert() returns the new entry, so the link below is made the same way for a new
            // copy and a known one.
            copy = copies.insert(picture.file, name.name);
        }
        links.append({picture.address, Attachments::linkTarget(relativeFolder + QLatin1Char('/') + *copy)});
    }
    // The ranges are positions in the text as it was searched, so the links are changed together
    // at the end; a change inside the loop could shift the ranges after it.
    return ExportImages::replaced(text, links);
}

Result<void> NoteFiles::exportNote(const QUuid &id, const QString &path)
{
    const std::optional<Note> found = m_store.note(id);
    // A note that is gone ends the export without an error and without a file.
    if (!found)
        return {};
    const Result<QString> text = exportableText(id);
    if (!text)
        return Result<void>::failure(text.error());
    // Pictures first, then the text: if a copy fails, no text file is written that links to it.
    // Copies made before the failure stay.
    const Result<QString> linked = withPicturesBeside(*found, *text, path);
    if (!linked)
        return Result<void>::failure(linked.error());
    return FileIO::write(*linked, path);
}

QString NoteFiles::exportPage(const Note &note, const QString &text) const
{
    // The page stands alone: the note's pictures travel inside it.
    const std::optional<QString> root = m_store.library().folderURL();
    // Without both a library folder and a file of the note there is nothing to resolve picture
    // addresses against, so the text keeps its links as they are.
    const QString shown = root && note.fileURL() ? ExportImages::embedded(text, *note.fileURL(), *root) : text;
    return MarkdownHTML::fullDocument(note.title(), MarkdownHTML::html(shown, false));
}

QString NoteFiles::exportName(const QUuid &id) const
{
    const std::optional<Note> found = m_store.note(id);
    return LibraryPaths::sanitize(found ? found->title() : QStringLiteral("Untitled"));
}

Result<void> NoteFiles::exportAll(const QString &folder)
{
    for (const Note &n : m_store.notes()) {
        if (n.trashed())
            continue;
        // A locked note goes out sealed, as it is stored: it stays locked in the copy too.
        const std::optional<QString> text = n.loadText(false);
        if (!text)
            continue;
        // Chosen after the earlier notes were written, so a second note titled "Plan" meets the
        // first one's file. The picture folder is named after this path too, which keeps the
        // pictures of both apart.
        const QString path
            = LibraryPaths::uniqueFileURL(folder, LibraryPaths::sanitize(n.title()), QStringLiteral("md"));
        const Result<QString> linked = withPicturesBeside(n, *text, path);
        if (!linked)
            return Result<void>::failure(linked.error());
        // The files written before a failure stay in the folder.
        if (const Result<void> written = FileIO::write(*linked, path); !written)
            return written;
    }
    return {};
}

// ---- Import ----

namespace {

QString quotedName(const QString &path)
{
    return QStringLiteral("\u201c") + QFileInfo(path).fileName() + QStringLiteral("\u201d");
}

// Called after a read has failed, it looks at the path again for a reason to tell. A missing path
// isn't a file either, so existence is tested first; what passes all three tests gets the general
// answer.
QString unreadableReason(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return QStringLiteral("it doesn\u2019t exist");
    if (!info.isFile())
        return QStringLiteral("it isn\u2019t a file");
    if (info.size() > maxTextFileBytes)
        return QStringLiteral("it\u2019s larger than %1 MiB").arg(maxTextFileBytes / (1024 * 1024));
    return QStringLiteral("it can\u2019t be read");
}

// One message for every file an import left behind, each with its reason.
QString importFailures(const QList<std::pair<QString, QString>> &failed)
{
    // Callers pass at least one failure. A single one fits in a sentence; several get a heading
    // with their count and a line each.
    if (failed.size() == 1)
        return QStringLiteral("Couldn\u2019t import ") + quotedName(failed.first().first) + QStringLiteral(": ")
            + failed.first().second + QLatin1Char('.');
    QStringList lines{QStringLiteral("Couldn\u2019t import %1 files:").arg(failed.size())};
    for (const auto &[path, reason] : failed)
        lines << quotedName(path) + QStringLiteral(": ") + reason;
    return lines.join(QLatin1Char('\n'));
}

} // namespace

// The kind of library decides what a file becomes: a row of the sync database, a copy in the
// library's folder, or a note in the list. Each way gathers its failures and presents them after
// the last file.
std::optional<QUuid> NoteFiles::importFiles(const QStringList &paths)
{
    const NoteStore::Library library = m_store.library();
    // A file that can't come in doesn't stop the others; the user hears of all of them at once.
    QList<std::pair<QString, QString>> failed;
    if (library.isSynced()) {
        // Each file becomes a row of the sync database at the library's root, waiting to be sent.
        std::optional<QUuid> last;
        for (const QString &path : paths) {
            const std::optional<QString> text = readTextFile(path);
            if (!text) {
                failed.append({path, unreadableReason(path)});
                continue;
            }
            // A row that couldn't be written was told by the library itself.
            if (const std::optional<Note> added = m_store.m_synced->addNote(
                    *text, QString(), LibraryPaths::sanitize(QFileInfo(path).completeBaseName()), false))
                last = added->id();
        }
        if (!failed.isEmpty())
            m_store.presentError(importFailures(failed));
        // The last file that became a row, not the last path: if the third of three can't be read,
        // this is the id of the second.
        return last;
    }
    if (library.kind() == LibraryKind::folder) {
        for (const QString &path : paths) {
            // Read whole and written through the save helper: a folder, a pipe or a device chosen
            // by mistake is refused rather than copied or waited on.
            const std::optional<QByteArray> bytes = readRegularFile(path);
            if (!bytes) {
                failed.append({path, unreadableReason(path)});
                continue;
            }
            const QFileInfo info(path);
            // The copy keeps the file's own suffix and bytes, since nothing is decoded here; only
            // the name may change to a free one.
            const QString target
                = LibraryPaths::uniqueFileURL(*library.folderURL(), info.completeBaseName(), info.suffix());
            if (const Result<void> written = FileIO::writeData(*bytes, target); !written)
                failed.append({path, written.error()});
        }
        // One rescan after the last copy, rather than one per file; it runs even when every copy
        // failed.
        m_store.rescan(true);
        if (!failed.isEmpty())
            m_store.presentError(importFailures(failed));
        // No note was made here, only files, so there is no id to hand back.
        return std::nullopt;
    }
    // Notes of the built-in library join the list in one change, however many files came.
    QList<Note> made;
    for (const QString &path : paths) {
        std::optional<QString> text = readTextFile(path);
        if (!text) {
            failed.append({path, unreadableReason(path)});
            continue;
        }
        const QFileInfo info(path);
        const QDateTime now = Clock::now();
        // Some file systems record no birth time. The created date then falls back to now, and a
        // missing modification date to the created one.
        const QDateTime born = info.birthTime();
        const QDateTime created = born.isValid() ? born.toUTC() : now;
        const QDateTime changed = info.lastModified();
        const QDateTime modified = changed.isValid() ? changed.toUTC() : created;
        // Text that begins with "#" stays as it is. Otherwise the file's name becomes the heading:
        // "list.txt" holding "milk" turns into a heading "list", a blank line and "milk".
        if (!text->startsWith(QLatin1Char('#')))
            *text = MarkdownGrammar::titleHeading(info.completeBaseName()) + QStringLiteral("\n\n") + *text;
        // The id is new each time, so importing the same file twice makes two notes.
        made.append(Note(QUuid::createUuid(), *text, created, modified, std::nullopt));
    }
    // With nothing read, the list is left alone and no save is scheduled.
    if (!made.isEmpty()) {
        m_store.setNotes(m_store.notes() + made);
        m_store.scheduleSave();
    }
    if (!failed.isEmpty())
        m_store.presentError(importFailures(failed));
    if (made.isEmpty())
        return std::nullopt;
    return made.last().id();
}

std::pair<QString, QString> NoteFiles::extractedNote(const QString &text)
{
    static const QRegularExpression heading = MarkdownGrammar::compiled(MarkdownGrammar::headingPrefix);
    const qsizetype lineEnd = text.indexOf(QLatin1Char('\n'));
    const QString first = lineEnd < 0 ? text : text.left(lineEnd);
    // The text already has its heading, so only a line end is added: "# Plan" followed by "milk"
    // is titled "Plan" and keeps both lines.
    if (const QRegularExpressionMatch m = heading.match(first); m.hasMatch())
        return {trimmedBlanks(QStringView(first).mid(m.capturedEnd())), text + QLatin1Char('\n')};

    // A list line gives its text without the marker: "- Buy milk" is titled "Buy milk".
    const auto prefix = MarkdownGrammar::readListItem(first, MarkdownGrammar::titleLinePrefix);
    QString title = trimmedBlanks(prefix ? QStringView(first).mid(prefix->textStart) : QStringView(first));
    if (title.size() > 60) {
        // Sizes count UTF-16 units. If the 60th unit is the first half of a surrogate pair, the
        // cut moves to 59 so that the pair isn't split.
        title.truncate(title[59].isHighSurrogate() ? 59 : 60);
        // Goes back to the last blank so that no word is left half cut. A first word longer than
        // the limit has no blank before the cut and stays cut at 60 units.
        const qsizetype blank = std::max(title.lastIndexOf(QLatin1Char(' ')), title.lastIndexOf(QLatin1Char('\t')));
        if (blank >= 0)
            title.truncate(blank);
        // The ellipsis also makes the title differ from the text, so the test below fails and the
        // full line is kept under the heading.
        title += QStringLiteral("\u2026");
    }
    // Reached when the first line is blank or holds nothing after its list marker.
    if (title.isEmpty())
        title = QStringLiteral("Untitled");
    // A single line that is wholly the title becomes the heading alone, so "milk" isn't repeated
    // below it. For "- milk" the title "milk" differs from the text, and the list line stays under
    // the heading.
    if (lineEnd < 0 && title == trimmedBlanks(text))
        return {title, MarkdownGrammar::titleHeading(title) + QLatin1Char('\n')};
    return {title, MarkdownGrammar::titleHeading(title) + QStringLiteral("\n\n") + text + QLatin1Char('\n')};
}
