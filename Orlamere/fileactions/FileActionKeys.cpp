/*
 * Binds the window's shortcuts for file actions and runs the commands that act on a single note.
 * The keys for one note only send a named command, while those for the whole library call
 * FileActions directly. dispatch() listens on the command bus and applies a known name to the note
 * in the editor, so such a command works the same wherever it was sent from.
 */
#include "fileactions/FileActionKeys.h"

#include <QKeySequence>
#include <QShortcut>
#include <QWidget>

#include "fileactions/FileActions.h"
#include "window/CommandBus.h"
#include "window/ContentView.h"

FileActionKeys::FileActionKeys(FileActions &actions, ContentView &content, QWidget &window)
    : QObject(&window)
    , m_actions(actions)
    , m_content(content)
{
    auto bind = [&](const char *keys, std::function<void()> run) {
        auto *shortcut = new QShortcut(QKeySequence(QString::fromLatin1(keys)), &window);
        // The key works while the window is active, whichever of its widgets has the focus.
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, std::move(run));
    };
    bind("Ctrl+Shift+E", [] { sendCommand(QStringLiteral("export")); });
    bind("Ctrl+Alt+H", [] { sendCommand(QStringLiteral("exportHTML")); });
    bind("Ctrl+P", [] { sendCommand(QStringLiteral("print")); });
    bind("Ctrl+Alt+R", [] { sendCommand(QStringLiteral("reveal")); });
    bind("Ctrl+Alt+E", [this] { m_actions.exportAllNotes(); });
    bind("Ctrl+O", [this] { m_actions.chooseLibraryFolder(); });
    bind("Ctrl+Alt+U", [this] { m_actions.cleanUpUnusedImages(); });
    bind("Ctrl+Alt+I", [this] {
        // A cancelled import gives no id, and the selection stays where it was.
        if (const auto id = m_actions.importFiles())
            m_content.setSelection(id);
    });
    connect(&CommandBus::shared(), &CommandBus::vellCommand, this, &FileActionKeys::dispatch);
}

bool FileActionKeys::dispatch(const QString &command)
{
    // A known command counts as handled even with no note in the editor: nothing runs, but the
    // answer is still true.
    const auto id = m_content.editorNote();
    if (command == QLatin1String("export")) {
        if (id)
            m_actions.exportNote(*id);
    } else if (command == QLatin1String("exportHTML")) {
        if (id)
            m_actions.exportNoteAsHTML(*id);
    } else if (command == QLatin1String("print")) {
        if (id)
            m_actions.printNote(*id);
    } else if (command == QLatin1String("reveal")) {
        if (id)
            m_actions.revealNoteInFiles(*id);
    } else {
        return false;
    }
    return true;
}
