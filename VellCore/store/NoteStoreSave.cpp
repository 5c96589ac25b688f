// Saving: the debounced save, the folder library's changed files, and the built-in library file.
#include "store/NoteStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextBoundaryFinder>
#include <QtDebug>

#include "platform/Clock.h"
#include "platform/FileIO.h"
#include "platform/ReadTextFile.h"
#include "store/BuiltInLibrary.h"

const QString &NoteStore::welcomeText()
{
    return BuiltInLibrary::welcomeText();
}

void NoteStore::scheduleSave()
{
    m_saveWork.start(m_library.isSynced() ? 1500 : 600);
}

void NoteStore::saveNow()
{
    save(true);
}

// Stops the pending delayed save, as this one does its work. In a folder library the snapshot
// follows the notes, since writing them may rename files and updates the known dates and sizes.
void NoteStore::save(bool waitForSnapshot)
{
    m_saveWork.stop();
    switch (m_library.kind()) {
    case Library::folder:
        writeDirtyNotes();
        writeSnapshot(waitForSnapshot);
        break;
    case Library::builtIn: saveBuiltIn(); break;
    case Library::synced:
        // The iCloud library saves through the sync layer, which is not part of this store yet.
        break;
    }
}

void NoteStore::reportFailure(const QString &line, const QString &message)
{
    qWarning().noquote() << line;
    if (m_errorPresenter)
        m_errorPresenter(message);
}

void NoteStore::saveBuiltIn()
{
    // A store that never read the library file has nothing to write over it.
    if (m_builtInReadOnly || !m_builtInLoaded)
        return;
    // A failure to encode is turned into a failed write, so both are handled in one place and the
    // file isn't touched without bytes to write.
    Result<QByteArray> bytes = BuiltInLibrary::encode(m_notes);
    Result<void> written = bytes.ok() ? FileIO::writeData(bytes.value(), m_libraryURL, FileIO::privatePermissions())
                                      : Result<void>(Failure{bytes.error()});
    if (!written.ok()) {
        const QString line = QStringLiteral("Tobu: failed to save notes: ") + written.error();
        // Told once for a run of failures, since later saves try again; the flag is cleared by the
        // next save that works.
        if (!m_builtInFailureReported) {
            m_builtInFailureReported = true;
            reportFailure(line, QStringLiteral("Your notes couldn't be saved. ") + written.error());
        }
        return;
    }
    m_builtInFailureReported = false;
    setBuiltInHasNotes(
        std::any_of(m_notes.cbegin(), m_notes.cend(), [](const Note &note) { return !note.isEffectivelyEmpty(); }));
}

// Goes through the changed notes that have a file: renames one that still follows its title,
// writes the text, then records the date and size found on disk. A note whose write fails stays in
// m_dirty for the next save.
void NoteStore::writeDirtyNotes()
{
    if (!m_library.isFolder() || m_dirty.isEmpty())
        return;
    // Changed in place (the array is copied only while someone else holds it) and published once.
    announceWillChange();
    QList<Note> &notes = m_notes;
    QSet<QUuid> stillDirty;
    // In list order, so that of two new notes with one title the older one gets the plain name.
    for (qsizetype position = 0; position < notes.size(); ++position) {
        // Read through as_const, because the plain index operator would detach a shared list even
        // for notes that are skipped.
        if (!m_dirty.contains(std::as_const(notes)[position].id()))
            continue;
        const QUuid id = std::as_const(notes)[position].id();
        Note &note = notes[position];
        if (!note.fileURL())
            continue;
        QString path = *note.fileURL();
        const std::optional<QString> text = note.loadText(true);
        if (!text) {
            qWarning().noquote() << QStringLiteral("Tobu: not writing ") + path
                    + QStringLiteral(": its text isn't loaded");
            continue;
        }

        // A note made in this session follows its title until stopAutoNaming() takes its id out.
        // One still called Untitled keeps its file name.
        if (m_createdThisSession.contains(id) && note.title() != QStringLiteral("Untitled")) {
            const QString base = sanitize(note.title());
            const QFileInfo info(path);
            if (base != info.completeBaseName()) {
                const QString dir = info.path();
                const QString suffix = info.suffix();
                QString candidate;
                // Tries Plan, Plan 2, Plan 3 and so on. The note's own file counts as free: a note
                // in Plan 2.md beside another Plan.md stops at 2 instead of moving on to Plan 3.
                for (int n = 1;; ++n) {
                    const QString name = n == 1 ? base : base + ' ' + QString::number(n);
                    candidate = QDir::cleanPath(dir + '/' + name + (suffix.isEmpty() ? QString() : '.' + suffix));
                    if (!QFileInfo::exists(candidate) || candidate == QDir::cleanPath(path))
                        break;
                }
                if (FileIO::move(path, candidate).ok()) {
                    m_idsByPath.remove(path);
                    m_idsByPath.insert(candidate, id);
                    noteIndexEdit(note);
                    note.setFileURL(candidate);
                    // The write below must go to the new name, or it would bring the old file
                    // back.
                    path = candidate;
                }
            }
        }

        const QByteArray bytes = text->toUtf8();
        const Result<void> written = FileIO::writeData(bytes, path);
        if (!written.ok()) {
            // The note keeps its edits and stays dirty, so the next save tries again; the failure
            // is told once (console and user), not on every retry.
            stillDirty.insert(id);
            const QString line
                = QStringLiteral("Tobu: failed to write ") + path + QStringLiteral(": ") + written.error();
            if (!m_reportedWriteFailures.contains(id)) {
                m_reportedWriteFailures.insert(id);
                reportFailure(line,
                              QStringLiteral("“") + note.title() + QStringLiteral("” couldn't be saved. ")
                                  + written.error());
            }
            continue;
        }
        m_reportedWriteFailures.remove(id);
        const QFileInfo written_(path);
        const QDateTime modified = written_.lastModified().toUTC();
        // Read after the write, so the store knows the file as it left it. If the date or the file
        // can't be read, the current time and the number of bytes written stand in.
        m_knownModified.insert(id, modified.isValid() ? modified : Clock::now());
        m_knownSizes.insert(id, written_.exists() ? written_.size() : bytes.size());
        // The text may be let go now that it is on disk; a note whose write failed never gets this
        // far and keeps it.
        if (m_bodies && note.holdsText())
            note.releaseText(m_bodies, true);
    }
    m_dirty = stillDirty;
    didStoreNotes();
}

void NoteStore::stopAutoNaming(const QUuid &id)
{
    m_createdThisSession.remove(id);
}

// Replaces forbidden characters, trims blanks, cuts to 100 characters as seen and falls back to
// Untitled. A title of a/b: c with spaces around it gives a-b- c. A line break or tab at the end
// becomes a dash first, so it isn't trimmed.
QString NoteStore::sanitize(const QString &name)
{
    static const QString forbidden = QStringLiteral("/:\\?%*|\"<>\n\r\t");
    QString result = name;
    for (QChar &c : result) {
        if (forbidden.contains(c))
            c = '-';
    }
    qsizetype start = 0;
    qsizetype end = result.size();
    auto blank = [](QChar c) {
        return c == ' ' || c == '\t' || c.category() == QChar::Separator_Space;
    };
    while (start < end && blank(result[start]))
        ++start;
    while (end > start && blank(result[end - 1]))
        --end;
    result = result.mid(start, end - start);

    // Counted in graphemes, so the cut doesn't split an emoji or part a letter from its accent.
    // The 100th boundary is the end of the 100th grapheme; in a name of exactly 100 it equals the
    // size and nothing is cut.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, result);
    int count = 0;
    qsizetype cut = -1;
    while (graphemes.toNextBoundary() >= 0) {
        if (++count == 100) {
            cut = graphemes.position();
            break;
        }
    }
    if (cut >= 0 && cut < result.size())
        result.truncate(cut);
    // Tested after the trimming, so a dot that followed a blank is caught too.
    if (result.isEmpty() || result.startsWith('.'))
        return QStringLiteral("Untitled");
    return result;
}

// The first name has no number and the next is 2: Plan.md, then Plan 2.md. The name isn't
// reserved, so two calls with no file written between them give the same path.
QString NoteStore::uniqueFileURL(const QString &dir, const QString &base, const QString &ext)
{
    const QString suffix = ext.isEmpty() ? QString() : '.' + ext;
    QString candidate = dir + '/' + base + suffix;
    for (int n = 2; QFileInfo::exists(candidate); ++n)
        candidate = dir + '/' + base + ' ' + QString::number(n) + suffix;
    return QDir::cleanPath(candidate);
}

std::optional<QString> NoteStore::readText(const QString &path)
{
    return readTextFile(path);
}

// ---- The built-in library ----

void NoteStore::loadBuiltIn()
{
    resetForLibrarySwitch();
    setLibrary(Library::makeBuiltIn());
    setLoading(false);
    // Set before the file is read, because saveBuiltIn() refuses to write without it, and the
    // welcome note below has to be saved even when there was no file.
    m_builtInLoaded = true;

    QFile file(m_libraryURL);
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = file.readAll();
        file.close();
        Result<QList<Note>> decoded = BuiltInLibrary::decode(bytes);
        if (decoded.ok()) {
            setNotes(std::move(decoded).value());
            return;
        }
        // Keep the damaged file before the welcome library replaces it; when it can't be kept,
        // it must not be replaced either.
        const QString backup = BuiltInLibrary::backupPath(m_libraryURL, Clock::now().toSecsSinceEpoch());
        const Result<void> copied = FileIO::copy(m_libraryURL, backup);
        if (!copied.ok()) {
            // Must be set before saveNow() below, which then leaves the damaged file alone.
            m_builtInReadOnly = true;
            reportFailure(
                QStringLiteral("Tobu: the notes file is damaged and couldn't be set aside (") + copied.error()
                    + QStringLiteral("); it is left as it is and nothing is saved over it"),
                QStringLiteral("Your notes file is damaged and couldn't be backed up, so Tobu won't save over "
                               "it. The welcome note is shown in its place and changes won't be saved."));
        } else {
            qWarning().noquote() << QStringLiteral("Tobu: the notes file was damaged (") + decoded.error()
                    + QStringLiteral("); it was kept as ") + backup;
        }
    }

    const QDateTime now = Clock::now();
    setNotes({Note(QUuid::createUuid(), BuiltInLibrary::welcomeText(), now, now, std::nullopt)});
    saveNow();
}
