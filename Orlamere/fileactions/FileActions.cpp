/*
 * Carries out the file commands: exporting, printing, importing, showing in the file manager and
 * moving unused images to the Trash. Dialogs go through the functions in m_panels, so the actions
 * themselves deal only with the answers, where an empty one means the user cancelled. What leaves
 * the library as a single note first passes leaving(), which reports text that may not or can't be
 * exported. The image clean-up runs in two halves: a search through a future, then finishCleanUp()
 * with the question and its outcome.
 */
#include "FileActions.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QLocale>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>

#include "markdown/ImageCleanup.h"
#include "markdown/RichText.h"
#include "platform/FileIO.h"
#include "platform/FileManager.h"
#include "platform/Platform.h"
#include "platform/TextTrim.h"
#include "store/NoteFiles.h"
#include "store/NoteStore.h"
#include "ui/DialogFolder.h"

namespace {

bool breaksFileNames(QChar c)
{
    static const QString unsafe = QStringLiteral("/:\\?%*|\"<>");
    switch (c.unicode()) {
    // U+2028 and U+2029 separate lines and paragraphs but aren't in the control category, so the
    // test at the end would let them through.
    case 0x85:
    case 0x2028:
    case 0x2029: return true;
    default: break;
    }
    return unsafe.contains(c) || c.category() == QChar::Other_Control;
}

} // namespace

FileActions::FileActions(NoteStore &store, QWidget *window, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_window(window)
    , m_panels(defaultPanels())
{ }

FileActions::~FileActions() = default;

QWidget *FileActions::dialogParent() const
{
    // Asked again for each dialog, so that it opens over the window in use and falls back to the
    // main one when none is active.
    if (QWidget *active = QApplication::activeWindow())
        return active;
    return m_window.data();
}

FileActions::Panels FileActions::defaultPanels()
{
    Panels p;
    p.saveFile = [this](const QString &proposedName, const QStringList &mimeTypes) -> std::optional<QString> {
        QFileDialog dialog(dialogParent());
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setMimeTypeFilters(mimeTypes);
        dialog.selectFile(proposedName);
        if (!DialogFolder::run(dialog))
            return std::nullopt;
        // An accepted dialog has a file selected, so first() is reached only with a list that
        // isn't empty.
        return dialog.selectedFiles().first();
    };
    p.openFiles = [this](const QString &prompt, const QStringList &mimeTypes) {
        QFileDialog dialog(dialogParent());
        dialog.setFileMode(QFileDialog::ExistingFiles);
        dialog.setMimeTypeFilters(mimeTypes);
        dialog.setLabelText(QFileDialog::Accept, prompt);
        return DialogFolder::run(dialog) ? dialog.selectedFiles() : QStringList();
    };
    p.chooseFolder = [this](const QString &prompt, const QString &message) -> std::optional<QString> {
        QFileDialog dialog(dialogParent(), message);
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
        dialog.setLabelText(QFileDialog::Accept, prompt);
        if (!DialogFolder::run(dialog))
            return std::nullopt;
        return dialog.selectedFiles().first();
    };
    // Returns the position of the pressed button in the given list. Callers compare that number,
    // so the order of the titles is part of the contract.
    p.alert = [this](const QString &message, const QString &informative, const QStringList &buttons) {
        QMessageBox box(QMessageBox::Information, QApplication::applicationName(), message, QMessageBox::NoButton,
                        dialogParent());
        box.setInformativeText(informative);
        QList<QAbstractButton *> added;
        for (const QString &title : buttons) {
            // The role hangs on this exact title: a button called anything else counts as
            // accepting.
            const auto role = title == QLatin1String("Cancel") ? QMessageBox::RejectRole : QMessageBox::AcceptRole;
            added << box.addButton(title, role);
        }
        // The first title becomes the default button, the one Return presses.
        if (!added.isEmpty())
            box.setDefaultButton(qobject_cast<QPushButton *>(added.first()));
        box.exec();
        const qsizetype chosen = added.indexOf(box.clickedButton());
        // A box closed without one of these buttons counts as the last one, which is why a
        // harmless choice belongs at the end. With three titles that gives 2, with none at all -1.
        return chosen < 0 ? int(buttons.size()) - 1 : int(chosen);
    };
    p.presentError = [](const QString &message) {
        Platform::presentError(message);
    };
    p.choosePrinter = [this](QPrinter &printer) {
        QPrintDialog dialog(&printer, dialogParent());
        return DialogFolder::run(dialog);
    };
    p.showInFiles = [](const QStringList &paths) {
        FileManager::showItems(paths);
    };
    return p;
}

// leaving() serves only as a gate here; its text is dropped, because NoteFiles::exportNote() gets
// the id and the path and does the writing.
void FileActions::exportNote(const QUuid &id)
{
    // A locked note is refused before a panel asks where to put it.
    if (!leaving(id))
        return;
    const auto path
        = m_panels.saveFile(m_store.noteFiles().exportName(id) + QStringLiteral(".md"), {NoteFiles::markdownType()});
    if (!path)
        return;
    // The condition is true on failure, and only then is there an error to show.
    if (const Result<void> written = m_store.noteFiles().exportNote(id, *path); !written)
        m_panels.presentError(written.error());
}

// Gives the note with its exportable text, or nothing when the action must stop. An unknown id
// stops quietly; a refused or failed read has already been reported here, so callers just return.
std::optional<std::pair<Note, QString>> FileActions::leaving(const QUuid &id)
{
    const std::optional<Note> note = m_store.note(id);
    if (!note)
        return std::nullopt;
    const Result<QString> text = m_store.noteFiles().exportableText(id);
    if (!text) {
        m_panels.presentError(text.error());
        return std::nullopt;
    }
    // Note and text are handed out as copies, so what is exported or printed is the text read at
    // this check, even if a dialog stays open for long.
    return std::pair(*note, *text);
}

void FileActions::exportNoteAsHTML(const QUuid &id)
{
    const auto leaves = leaving(id);
    if (!leaves)
        return;
    const auto &[note, text] = *leaves;
    // The title may contain characters a file name can't have, so it is cleaned before it is
    // proposed.
    const auto path
        = m_panels.saveFile(safeFileName(note.title()) + QStringLiteral(".html"), {QStringLiteral("text/html")});
    if (!path)
        return;
    if (const Result<void> written = FileIO::write(m_store.noteFiles().exportPage(note, text), *path); !written)
        m_panels.presentError(written.error());
}

void FileActions::printNote(const QUuid &id)
{
    const auto leaves = leaving(id);
    if (!leaves)
        return;
    const auto &[note, text] = *leaves;
    const std::unique_ptr<QTextDocument> document = richText(text, note.title(), note.fileURL());
    if (!document)
        return;
    // The same printer object goes through the dialog and then to print(), which is how the user's
    // settings reach the page.
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(note.title());
    if (!m_panels.choosePrinter(printer))
        return;
    document->print(&printer);
}

void FileActions::revealNoteInFiles(const QUuid &id)
{
    const std::optional<Note> note = m_store.note(id);
    if (!note || !note->fileURL())
        return;
    // A note of the synced library has no file of its own: its file in the mirrored folder, if any.
    if (const std::optional<QString> place = m_store.placeOnDisk(*note->fileURL()))
        m_panels.showInFiles({*place});
    else
        Platform::beep();
}

void FileActions::revealLibraryInFiles()
{
    const std::optional<QString> folder = m_store.library().folderURL();
    // With no folder opened as the library, the library's own location is looked up instead.
    if (const std::optional<QString> place = m_store.placeOnDisk(folder ? *folder : m_store.libraryURL()))
        m_panels.showInFiles({*place});
    else
        Platform::beep();
}

void FileActions::exportAllNotes()
{
    const auto folder = m_panels.chooseFolder(QStringLiteral("Export"),
                                              QStringLiteral("Choose a folder to export all notes as Markdown files."));
    if (!folder)
        return;
    // The folder is shown only after a complete success; a failure shows its error and ends here.
    if (const Result<void> exported = m_store.noteFiles().exportAll(*folder); !exported) {
        m_panels.presentError(exported.error());
        return;
    }
    m_panels.showInFiles({*folder});
}

std::optional<QUuid> FileActions::importFiles()
{
    const QStringList paths
        = m_panels.openFiles(QStringLiteral("Import"), {NoteFiles::markdownType(), QStringLiteral("text/plain")});
    if (paths.isEmpty())
        return std::nullopt;
    // The id goes back to the caller, which decides whether to select the note.
    return m_store.noteFiles().importFiles(paths);
}

void FileActions::chooseLibraryFolder()
{
    const auto folder = m_panels.chooseFolder(
        QStringLiteral("Open"),
        QStringLiteral("Choose a folder of Markdown or text files. Tobu edits the files in place."));
    // A cancelled dialog leaves the current library open.
    if (folder)
        m_store.openFolder(*folder);
}

void FileActions::cleanUpUnusedImages()
{
    auto *watcher = new QFutureWatcher<UnusedImages>(this);
    // Connected before setFuture(), so that a search which has already finished can't signal
    // before anyone listens.
    connect(watcher, &QFutureWatcher<UnusedImages>::finished, this, [this, watcher] {
        watcher->deleteLater();
        // result() gives a copy that lives until finishCleanUp() returns, however long its dialog
        // stays open.
        finishCleanUp(watcher->result());
    });
    watcher->setFuture(m_store.noteFiles().findUnusedImages());
}

// Builds the text and buttons without showing them. Only the question about moving images has
// three buttons; the two notices have just one, and finishCleanUp() tells them apart by that
// count.
FileActions::Prompt FileActions::cleanUpPrompt(const UnusedImages &found, bool synced)
{
    const QStringList ok = {QStringLiteral("OK")};
    // Comes before the check for no images: one used only by an unread note would look unused, so
    // no count is offered while any note is unreadable.
    if (found.unreadableNotes > 0) {
        const QString notes = found.unreadableNotes == 1
            ? QStringLiteral("One note")
            : QString::number(found.unreadableNotes) + QStringLiteral(" notes");
        return {
            QStringLiteral("Images can\u2019t be checked right now"),
            notes
                + QStringLiteral(" can\u2019t be read now (locked, not downloaded or unreadable), so Tobu can\u2019t "
                                 "tell which images they use. Unlock or open them, then try again."),
            ok};
    }
    if (found.isEmpty())
        return {QStringLiteral("No unused images"),
                QStringLiteral("Every image in this library\u2019s assets folders is used by a note."), ok};
    const qsizetype n = found.files.size();
    // SI units count in thousands, so 1,500,000 bytes read as 1.5 MB where the locale writes a
    // decimal point.
    const QString size = QLocale().formattedDataSize(found.bytes, 1, QLocale::DataSizeSIFormat);
    QStringList listed;
    // Only the first names are listed and the rest are counted: if cleanUpListed were 5, 8 files
    // would give five bullets and "and 3 more".
    for (qsizetype k = 0; k < std::min<qsizetype>(n, cleanUpListed); ++k)
        listed << QStringLiteral("\u2022 ") + QFileInfo(found.files[k]).fileName();
    QString list = listed.join(QLatin1Char('\n'));
    if (n > cleanUpListed)
        list += QStringLiteral("\n\u2026and ") + QString::number(n - cleanUpListed) + QStringLiteral(" more");
    return {QStringLiteral("Move ") + QString::number(n) + QStringLiteral(" unused image")
                + (n == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(" (") + size
                + QStringLiteral(") to the Trash?"),
            QStringLiteral("No note links to them.")
                // Only a synced library has other devices to remove them from.
                + (synced ? QStringLiteral(" They\u2019re removed on your other devices too, and stay in the Trash "
                                           "until you empty it.\n\n")
                          : QStringLiteral(" They stay in the Trash until you empty it.\n\n"))
                + list,
            {QStringLiteral("Move to Trash"), QStringLiteral("Show in Files"), QStringLiteral("Cancel")}};
}

void FileActions::finishCleanUp(const UnusedImages &found)
{
    const Prompt prompt = cleanUpPrompt(found, m_store.library().isSynced());
    const int chosen = m_panels.alert(prompt.message, prompt.informative, prompt.buttons);
    // The button count has to be checked first: a notice with only "OK" also answers 0, which
    // would otherwise start the move to the Trash.
    if (prompt.buttons.size() == 3) {
        // The numbers follow the button order of cleanUpPrompt(): 0 moves, 1 shows the files, and
        // 2, cancelling, changes nothing.
        if (chosen == 0) {
            m_store.noteFiles().trashImages(found.files);
            // Also when some couldn't move: those that did are gone here and should go elsewhere.
            emit syncRequested(QStringLiteral("images cleaned up"));
        } else if (chosen == 1)
            m_panels.showInFiles(found.files.mid(0, cleanUpShown));
    }
    // Sent after every outcome, cancelling and the plain notices included, so a listener can rely
    // on it as the end of the clean-up.
    emit cleanUpFinished();
}

QString FileActions::safeFileName(const QString &text)
{
    QString name = text;
    // Each bad character becomes one dash, so the length stays the same: "a/b: c" turns into "a-b-
    // c".
    for (QChar &c : name)
        if (breaksFileNames(c))
            c = QLatin1Char('-');
    name = trimmedBlanks(name);
    // Emptiness is tested after trimming, so a title of blanks gets the fallback name, while "//"
    // has become "--" and stays. The cut counts graphemes, so it doesn't split a letter from its
    // combining accents.
    return name.isEmpty() ? QStringLiteral("Untitled") : firstGraphemes(name, 120);
}
