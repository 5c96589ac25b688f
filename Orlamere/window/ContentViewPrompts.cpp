// The main window's prompts (new and renamed folders, renamed files, tags, web addresses), what
// confirming them does, and the folder picker of a move.
#include <QFileInfo>
#include <QLabel>
#include <QMetaMethod>
#include <QUrl>

#include "linkpanels/FolderPicker.h"
#include "list/NoteListView.h"
#include "platform/Platform.h"
#include "platform/TimingFile.h"
#include "store/LibraryPaths.h"
#include "store/NoteStore.h"
#include "window/ContentView.h"
#include "window/PromptSheet.h"

namespace {
// Blanks and line breaks around a typed name never belong to it.
QString trimmedName(const QString &text)
{
    return text.trimmed();
}
} // namespace

QString ContentView::Prompt::title() const
{
    switch (kind) {
    case newFolder: return QStringLiteral("New Folder");
    case renameFolder: return QStringLiteral("Rename Folder");
    case renameFile: return QStringLiteral("Rename File");
    case addTag:
        // One note gives "Add Tag", three give "Add Tag to 3 Notes".
        return notes.size() == 1 ? QStringLiteral("Add Tag") : QStringLiteral("Add Tag to %1 Notes").arg(notes.size());
    case saveArticle: return QStringLiteral("Save Article");
    case saveRecipe: return QStringLiteral("Save Recipe");
    }
    return {};
}

QString ContentView::Prompt::confirmTitle() const
{
    switch (kind) {
    case newFolder: return QStringLiteral("Create");
    case renameFolder:
    case renameFile: return QStringLiteral("Rename");
    case addTag: return QStringLiteral("Add");
    case saveArticle:
    case saveRecipe: return QStringLiteral("Save");
    }
    return QStringLiteral("OK");
}

QString ContentView::Prompt::fieldPrompt() const
{
    switch (kind) {
    case saveArticle:
    case saveRecipe: return QStringLiteral("Web address, like https://example.com/a-good-read");
    case newFolder:
    case renameFolder:
    case renameFile:
    case addTag: break;
    }
    return QStringLiteral("Name");
}

// The kind, path and notes of the prompt wait in m_state until confirmPrompt takes them out or
// cancelPrompt drops them. Opening a prompt over another one replaces it unconfirmed.
void ContentView::openPrompt(const Prompt &prompt, const QString &text)
{
    m_state.promptText = text;
    m_state.prompt = prompt;
    m_promptSheet->present(prompt.title(), prompt.confirmTitle(), text, prompt.fieldPrompt());
}

// With the prompt gone, a confirm that still arrives returns at its first check.
void ContentView::cancelPrompt()
{
    m_state.prompt.reset();
    m_promptSheet->hide();
}

void ContentView::confirmPrompt()
{
    if (!m_state.prompt)
        return;
    // The prompt is taken out of the state before anything acts on it, so a second confirm finds
    // none and can't create or rename twice.
    const Prompt prompt = *std::exchange(m_state.prompt, std::nullopt);
    m_promptSheet->hide();
    // The text is read from m_state, not from the sheet, so what the user typed must have reached
    // promptText by now. An empty name is handed on to the store; only the folder rename and the
    // web address are checked here.
    const QString name = trimmedName(m_state.promptText);
    switch (prompt.kind) {
    case Prompt::newFolder:
        // The sidebar moves to the path the store returned, not to the typed name, and stays where
        // it is when no folder was made.
        if (m_store)
            if (const auto path = m_store->createFolder(name, prompt.path))
                setSidebar(SidebarItem::makeFolder(*path));
        break;
    case Prompt::renameFolder: renameFolder(prompt.path, m_state.promptText); break;
    case Prompt::renameFile:
        // One file is renamed even if the prompt holds several notes. The check for an empty list
        // has to come before first(), which needs an element.
        if (m_store && !prompt.notes.isEmpty())
            m_store->renameFile(prompt.notes.first(), name);
        break;
    case Prompt::addTag:
        if (m_store)
            if (const Result<void> added = m_store->addTag(name, prompt.notes); !added)
                Platform::alert(added.error(), QString());
        break;
    case Prompt::saveArticle:
    // Both kinds share one path; the flag travels with the request so that a failure can name the
    // recipe or the article.
    case Prompt::saveRecipe: saveFromAddress(m_state.promptText, prompt.kind == Prompt::saveRecipe); break;
    }
}

// Renames the folder in the store first and then, if the sidebar shows that folder or one inside
// it, points the sidebar at the new path.
void ContentView::renameFolder(const QString &path, const QString &name)
{
    const QString trimmed = trimmedName(name);
    if (trimmed.isEmpty() || trimmed == LibraryPaths::lastComponent(path) || !m_store)
        return;
    const auto renamed = m_store->renameFolder(path, trimmed);
    if (!renamed)
        return;
    const QString shown = m_state.sidebar.isFolder() ? m_state.sidebar.text() : QString();
    // The slash keeps a sibling out: with path "Work", "Work/2024" matches but "Workshop" does
    // not.
    if (m_state.sidebar.isFolder() && (shown == path || shown.startsWith(path + u'/'))) {
        // A subfolder shown keeps its place under the new name.
        holdHistory();
        // The part of the shown path after the old one is kept: with "Work" renamed to "Jobs",
        // "Work/2024" leaves "/2024" and gives "Jobs/2024". For the folder itself nothing is left
        // over, which gives "Jobs".
        setSidebar(SidebarItem::makeFolder(*renamed + shown.mid(path.size())));
    }
}

void ContentView::saveFromAddress(const QString &text, bool recipe)
{
    QString address = text.trimmed();
    if (!address.isEmpty() && !address.contains(QLatin1String("://")))
        address.prepend(QStringLiteral("https://"));
    // Strict parsing makes a malformed address, such as one with a space in it, invalid instead of
    // quietly repairing it.
    const QUrl url(address, QUrl::StrictMode);
    // Only pages of the web are fetched: a file, a script or another scheme is no article.
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty()
        || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        Platform::alert(QStringLiteral("Not a web address"),
                        QStringLiteral("Paste a link like https://example.com/articles/a-good-read."));
        return;
    }
    // The state and the toast are set before the request goes out: a receiver may call
    // finishSaving while the signal is still being emitted, and a toast shown after that would
    // stay up.
    m_state.savingArticle = url.host();
    m_savingToast->setText(QStringLiteral("Saving from ") + url.host() + QStringLiteral("…"));
    placeOverlays();
    m_savingToast->show();
    m_savingToast->raise();
    // With nobody connected, no answer would ever come to take the toast down, so the save is
    // ended here with an error.
    if (!isSignalConnected(QMetaMethod::fromSignal(&ContentView::saveRequested))) {
        finishSaving(std::nullopt, recipe, QStringLiteral("Saving web pages is not available in this version."));
        return;
    }
    emit saveRequested(url, recipe);
}

// Ends a save begun by saveFromAddress. A note means success and is opened, whatever the error
// says; without one the error becomes the detail of the alert.
void ContentView::finishSaving(const std::optional<QUuid> &note, bool recipe, const QString &error)
{
    m_state.savingArticle.reset();
    m_savingToast->hide();
    if (note) {
        openNote(*note);
        return;
    }
    Platform::alert(recipe ? QStringLiteral("Couldn’t save the recipe") : QStringLiteral("Couldn’t save the article"),
                    error);
}

void ContentView::openFolderPicker(const QList<QUuid> &ids)
{
    if (!m_store)
        return;
    // The ids wait here while the picker is open; pickFolder takes them and closeFolderPicker
    // forgets them.
    m_state.moving = ids;
    // Being a set, it holds a folder once however many of the notes lie in it. Ids the store has
    // no note for add no folder, but still count in the number given to the picker.
    QSet<QString> current;
    for (const QUuid &id : ids)
        if (const auto note = m_store->note(id))
            current.insert(note->folderPath());
    // The empty path, the library folder itself, goes ahead of the sorted folders.
    QStringList folders{QString()};
    folders += m_store->sortedFolders();
    m_picker->present(folders, m_store->library().name(), current, int(ids.size()));
}

void ContentView::pickFolder(const QString &path)
{
    // A pick counts only while a move is waiting.
    if (!m_state.moving || !m_store)
        return;
    // Taking the ids out ends the move before any note is touched, so a repeated pick moves
    // nothing.
    const QList<QUuid> ids = *std::exchange(m_state.moving, std::nullopt);
    m_picker->dismiss();
    for (const QUuid &id : ids)
        m_store->moveNote(id, path);
    setMarked({});
    TimingFile::markInteraction(QStringLiteral("moved"));
}

// Gives the move up: the notes stay where they are, and a pick that comes later finds no ids.
void ContentView::closeFolderPicker()
{
    m_state.moving.reset();
    m_picker->dismiss();
}
