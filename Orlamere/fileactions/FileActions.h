#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <functional>
#include <optional>
#include <utility>

class Note;
class NoteStore;
class QPrinter;
class QWidget;
struct UnusedImages;

// What the File menu, the command dispatcher and the note actions do with files: export a note as
// Markdown or a web page, export every note, import files, open a library folder, print, show a
// file in the file manager, and clean up pictures no note uses. Each runs on the main thread and
// talks to the user through panels and alerts; none keeps state between calls.
class FileActions : public QObject
{
    Q_OBJECT
public:
    // The panels, alerts and system calls the actions use: the real ones unless replaced.
    struct Panels
    {
        // A file to save to, or nothing when cancelled.
        std::function<std::optional<QString>(const QString &proposedName, const QStringList &mimeTypes)> saveFile;
        // Files to open; empty when cancelled.
        std::function<QStringList(const QString &prompt, const QStringList &mimeTypes)> openFiles;
        std::function<std::optional<QString>(const QString &prompt, const QString &message)> chooseFolder;
        // The index of the button chosen.
        std::function<int(const QString &message, const QString &informative, const QStringList &buttons)> alert;
        std::function<void(const QString &message)> presentError;
        // Lets the user choose a printer (or a PDF file); false when cancelled.
        std::function<bool(QPrinter &printer)> choosePrinter;
        std::function<void(const QStringList &paths)> showInFiles;
    };

    explicit FileActions(NoteStore &store, QWidget *window = nullptr, QObject *parent = nullptr);
    ~FileActions() override;

    void setPanels(Panels panels) { m_panels = std::move(panels); }
    const Panels &panels() const { return m_panels; }

    void exportNote(const QUuid &id);
    void exportNoteAsHTML(const QUuid &id);
    void printNote(const QUuid &id);
    void revealNoteInFiles(const QUuid &id);
    void revealLibraryInFiles();
    void exportAllNotes();
    // The note to select afterwards, or nothing.
    std::optional<QUuid> importFiles();
    void chooseLibraryFolder();
    // Returns at once; the search runs in the background and the dialog follows.
    void cleanUpUnusedImages();

    // A name for an exported file: characters that break paths replaced by "-", at most 120
    // characters, "Untitled" when nothing is left.
    static QString safeFileName(const QString &text);

    struct Prompt
    {
        QString message;
        QString informative;
        QStringList buttons;
    };
    // What the clean-up asks after its search; `synced` when the library travels to other devices.
    static Prompt cleanUpPrompt(const UnusedImages &found, bool synced);
    static constexpr int cleanUpListed = 8;
    static constexpr int cleanUpShown = 50;

signals:
    // The clean-up's dialog was answered (or had nothing to ask).
    void cleanUpFinished();
    // Files left the library that other devices should hear of.
    void syncRequested(const QString &reason);

private:
    // The note and the text that may leave for it; nothing (the refusal told) when it may not.
    std::optional<std::pair<Note, QString>> leaving(const QUuid &id);
    void finishCleanUp(const UnusedImages &found);
    Panels defaultPanels();
    QWidget *dialogParent() const;

    NoteStore &m_store;
    QPointer<QWidget> m_window;
    Panels m_panels;
};
