// Files in and out of the library: pictures added to notes, the search for pictures no note uses,
// and notes exported to or imported from Markdown and text files.
#include "NoteStore.h"

#include <QFileInfo>
#include <QFuture>
#include <QMimeDatabase>
#include <QtDebug>

#include "markdown/Attachments.h"
#include "markdown/ImageCache.h"
#include "markdown/ImageCleanup.h"
#include "notes/LockManager.h"
#include "notes/MarkdownGrammar.h"
#include "platform/Clock.h"
#include "platform/FileIO.h"
#include "platform/Pattern.h"
#include "platform/ReadTextFile.h"
#include "platform/TextTrim.h"
#include "platform/Workers.h"

// ---- Pictures ----

Result<QString> NoteStore::attachImage(const QByteArray &bytes, const std::optional<QString> &name, const QUuid &id)
{
    // Pictures are stored beside the note's file, so a note without one is refused before the
    // bytes are looked at. The method leaves the note's text alone and returns the Markdown link
    // for the caller to insert.
    const std::optional<Note> found = note(id);
    if (!found || !found->fileURL())
        return Result<QString>::failure(Attachments::message(Attachments::Failure::noFolder));
    const auto image = Attachments::normalizedImage(bytes);
    if (!image)
        return Result<QString>::failure(Attachments::message(Attachments::Failure::notAnImage));
    const QFileInfo file(*found->fileURL());
    // Just the last suffix is dropped: for /lib/Plan.v2.md the pictures go into a folder named
    // Plan.v2, inside the assets folder next to the note.
    const QString stem = file.completeBaseName();
    const QString folder
        = Attachments::localPath(file.path()) + QLatin1Char('/') + assetsFolderName + QLatin1Char('/') + stem;
    if (const Result<void> made = FileIO::createDirectory(folder); !made)
        return Result<QString>::failure(made.error());

    const QString base = Attachments::imageFileBase(name, Clock::now());
    const QString &extension = image->second;
    QString fileName = base + QLatin1Char('.') + extension;
    // A taken name gets a number counted from 2: pic.png, then pic-2.png, then pic-3.png. Without
    // this, a second picture of the same name would be written over the first.
    for (int k = 2; QFileInfo::exists(folder + QLatin1Char('/') + fileName); ++k)
        fileName = base + QLatin1Char('-') + QString::number(k) + QLatin1Char('.') + extension;
    const QString path = folder + QLatin1Char('/') + fileName;
    // What is written is the normalized image, and the extension comes from that same result, so
    // the two agree whatever suffix the given name had. The link is built after the write
    // succeeds, so a failure never hands out a link to a file that wasn't saved.
    if (const Result<void> written = FileIO::writeData(image->first, path); !written)
        return Result<QString>::failure(written.error());
    if (Attachments::didAdd)
        Attachments::didAdd(path);

    const QString alt = name ? Attachments::imageFileBase(name, Clock::now()) : QString();
    // The target is relative to the note's own folder, which lets the link survive when the note
    // and its assets folder move together. A picture without a name gets empty alt text.
    return QStringLiteral("![") + alt + QStringLiteral("](")
        + Attachments::linkTarget(assetsFolderName + QLatin1Char('/') + stem + QLatin1Char('/') + fileName)
        + QLatin1Char(')');
}

QFuture<UnusedImages> NoteStore::findUnusedImages()
{
    QString root;
    switch (m_library.kind()) {
    case Library::folder: root = *m_library.folderURL(); break;
    case Library::synced: root = Attachments::syncedDirectory(); break;
    // The built-in library has no folder to search, so the caller gets a finished future with an
    // empty result.
    case Library::builtIn: return QtFuture::makeReadyFuture(UnusedImages{});
    }
    const QList<Note> notes = this->notes();
    QHash<QUuid, QString> unlocked;
    // Unlocked texts are fetched just when some note is locked; otherwise the scan receives an
    // empty map.
    if (std::any_of(notes.cbegin(), notes.cend(), [](const Note &n) { return n.isLocked(); }))
        unlocked = LockManager::shared().unlocked();
    const QDateTime now = Clock::now();
    // Notes, root, time and unlocked texts are captured by value, so the worker scans a snapshot
    // and doesn't reach into the store while it changes on the calling thread.
    return Workers::general().run(
        [notes, root, now, unlocked] { return ImageCleanup::scan(notes, root, now, unlocked); });
}

// One failure doesn't stop the rest: it is logged and the loop goes on. The result counts the
// files that did reach the trash, so it can be lower than the number given.
int NoteStore::trashImages(const QStringList &files)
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
    // The caches are refreshed once after the loop, and not at all if no file moved.
    if (moved > 0) {
        ImageCache::shared().reloadLocalFiles();
        ImageCache::shared().postImagesLoaded(QStringLiteral("files"));
    }
    return moved;
}

// ---- Export ----

QString NoteStore::markdownType()
{
    // The lookup runs once, on the first call. A system that doesn't know text/markdown gets
    // text/plain instead.
    static const QString type = [] {
        const QMimeType markdown = QMimeDatabase().mimeTypeForName(QStringLiteral("text/markdown"));
        return markdown.isValid() ? markdown.name() : QStringLiteral("text/plain");
    }();
    return type;
}

Result<QString> NoteStore::exportableText(const QUuid &id) const
{
    const std::optional<Note> found = note(id);
    if (!found)
        return Result<QString>::failure(QStringLiteral("The note is gone."));
    if (found->isLocked()) {
        // Its stored text is the sealed form; only the open note's plain text may leave.
        const auto &open = LockManager::shared().unlocked();
        // A locked note's text is found here just while the note is unlocked; the stored text is
        // never used as a substitute, and the caller gets an error to show instead.
        if (const auto it = open.constFind(id); it != open.constEnd())
            return *it;
        return Result<QString>::failure(QStringLiteral("\u201c") + found->title()
                                        + QStringLiteral("\u201d is locked. Unlock it to export or print it."));
    }
    if (const std::optional<QString> text = found->loadText(true))
        return *text;
    return Result<QString>::failure(QStringLiteral("The note\u2019s text couldn\u2019t be read."));
}

// The text is fetched in full before the file is touched, so a locked or unreadable note leaves
// whatever is at the path as it was. A note that no longer exists is passed over without an error.
Result<void> NoteStore::exportNote(const QUuid &id, const QString &path)
{
    if (!note(id))
        return {};
    const Result<QString> text = exportableText(id);
    if (!text)
        return Result<void>::failure(text.error());
    return FileIO::write(*text, path);
}

QString NoteStore::exportName(const QUuid &id) const
{
    const std::optional<Note> found = note(id);
    return sanitize(found ? found->title() : QStringLiteral("Untitled"));
}

// Archived notes are exported too, as just trashed ones are left out. Notes whose text can't be
// loaded are skipped, but the first failed write ends the export, and files written before it
// stay.
Result<void> NoteStore::exportAll(const QString &folder)
{
    for (const Note &n : notes()) {
        if (n.trashed())
            continue;
        // A locked note goes out sealed, as it is stored: it stays locked in the copy too.
        const std::optional<QString> text = n.loadText(false);
        if (!text)
            continue;
        // Notes from all folders land side by side in one folder, so equal titles are likely; the
        // unique name keeps them from overwriting each other.
        const QString path = uniqueFileURL(folder, sanitize(n.title()), QStringLiteral("md"));
        if (const Result<void> written = FileIO::write(*text, path); !written)
            return written;
    }
    return {};
}

// ---- Import ----

std::optional<QUuid> NoteStore::importFiles(const QStringList &paths)
{
    const Library library = m_library;
    if (library.isSynced())
        return std::nullopt; // notes of the iCloud library are made by its sync layer, which isn't here yet
    if (library.kind() == Library::folder) {
        for (const QString &path : paths) {
            const QFileInfo info(path);
            const QString target = uniqueFileURL(*library.folderURL(), info.completeBaseName(), info.suffix());
            if (const Result<void> copied = FileIO::copy(path, target); !copied) {
                // Told like every other file operation the user started; the files copied so far
                // still become notes below.
                presentError(copied.error());
                break;
            }
        }
        // The copies become notes through this scan, not through objects made here, so there is no
        // id to return even when all went well.
        rescan(true);
        return std::nullopt;
    }
    // Notes of the built-in library join the list in one change, however many files came.
    QList<Note> made;
    for (const QString &path : paths) {
        std::optional<QString> text = readTextFile(path);
        if (!text)
            continue;
        const QFileInfo info(path);
        const QDateTime now = Clock::now();
        // Some file systems record no birth time, and the creation date then falls back to now. A
        // missing modification time falls back to the creation date.
        const QDateTime born = info.birthTime();
        const QDateTime created = born.isValid() ? born.toUTC() : now;
        const QDateTime changed = info.lastModified();
        const QDateTime modified = changed.isValid() ? changed.toUTC() : created;
        // Text that doesn't open with # gets its file name as a heading: Plan.txt holding "Buy
        // milk" becomes a heading "Plan", a blank line and "Buy milk".
        if (!text->startsWith(QLatin1Char('#')))
            *text = MarkdownGrammar::titleHeading(info.completeBaseName()) + QStringLiteral("\n\n") + *text;
        made.append(Note(QUuid::createUuid(), *text, created, modified, std::nullopt));
    }
    if (made.isEmpty())
        return std::nullopt;
    setNotes(notes() + made);
    scheduleSave();
    // When several files came in, the id is that of the last one that could be read.
    return made.last().id();
}

std::pair<QString, QString> NoteStore::extractedNote(const QString &text)
{
    static const QRegularExpression heading = MarkdownGrammar::compiled(MarkdownGrammar::headingPrefix);
    // Takes one leading list, to-do, number or quote marker off the title: "- [ ] Buy milk" gives
    // "Buy milk", and "> - x" gives "- x".
    static const QRegularExpression marker
        = compilePattern(QStringLiteral("^[ \\t]*([-*+][ \\t]+(\\[[ xX]\\][ \\t]+)?|\\d+[.)][ \\t]+|>[ \\t]*)"));
    const qsizetype lineEnd = text.indexOf(QLatin1Char('\n'));
    const QString first = lineEnd < 0 ? text : text.left(lineEnd);
    // Text that already opens with a heading supplies its own title and is kept whole, with just a
    // line break added.
    if (const QRegularExpressionMatch m = heading.match(first); m.hasMatch())
        return {trimmedBlanks(QStringView(first).mid(m.capturedEnd())), text + QLatin1Char('\n')};

    QString title = trimmedBlanks(QString(first).remove(marker));
    if (title.size() > 60) {
        // Sizes count UTF-16 units, so a cut after a high surrogate would split a character; it is
        // made one unit earlier then. The title next goes back to its last blank: with one at
        // index 54, 54 units and the ellipsis remain. A single long word is cut where it stands.
        title.truncate(title[59].isHighSurrogate() ? 59 : 60);
        const qsizetype blank = std::max(title.lastIndexOf(QLatin1Char(' ')), title.lastIndexOf(QLatin1Char('\t')));
        if (blank >= 0)
            title.truncate(blank);
        title += QStringLiteral("\u2026");
    }
    if (title.isEmpty())
        title = QStringLiteral("Untitled");
    // When the title already says everything, repeating the text below it would double it. "Buy
    // milk" becomes just a heading, while "- Buy milk" differs from its title and is kept under
    // it.
    if (lineEnd < 0 && title == trimmedBlanks(text))
        return {title, MarkdownGrammar::titleHeading(title) + QLatin1Char('\n')};
    return {title, MarkdownGrammar::titleHeading(title) + QStringLiteral("\n\n") + text + QLatin1Char('\n')};
}
