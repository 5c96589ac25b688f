/*
 * Keeps the command bar in step with the content's quick-open state, building a new bar for each
 * opening. Opening a note, creating one or closing doesn't remove the bar here: each asks the
 * content to end quick open, and quickOpenChanged leads back to setShown.
 */
#include "window/CommandBarHost.h"

#include "commandbar/QuickOpenView.h"
#include "platform/TimingFile.h"
#include "store/NoteStore.h"
#include "ui/WindowTheme.h"
#include "window/ContentView.h"

CommandBarHost::CommandBarHost(ContentView *content, BarContext context)
    : QObject(content)
    , m_content(content)
    , m_context(std::move(context))
{
    connect(content, &ContentView::quickOpenChanged, this, &CommandBarHost::setShown);
}

QuickOpenView *CommandBarHost::bar() const
{
    return m_bar;
}

CommandBarHost::~CommandBarHost()
{
    // The QPointer is null if the bar has already gone, so this never deletes it twice.
    delete m_bar;
}

void CommandBarHost::setShown(bool shown, const QString &query)
{
    if (!shown) {
        if (m_bar) {
            m_bar->hide();
            // Deferred, since the request to close can come from a signal the bar is still
            // emitting.
            m_bar->deleteLater();
        }
        // Emptied now, so reopening before the deferred deletion builds a new bar.
        m_bar.clear();
        return;
    }
    // A repeated request keeps the open bar and ignores the new query.
    if (m_bar || !m_content->store())
        return;
    const Theme theme = Theme::resolve(WindowTheme::current().id, WindowTheme::systemScheme());
    m_bar = new QuickOpenView(*m_content->store(), theme, query, m_content->state().selection, m_content, m_memory);
    m_bar->setContext(m_context);
    ContentView *content = m_content;
    connect(m_bar, &QuickOpenView::opened, content, [content](const QUuid &id) {
        content->setShowQuickOpen(false);
        content->openNote(id);
        content->focusEditor();
    });
    connect(m_bar, &QuickOpenView::created, content, [content](const QString &text) {
        content->setShowQuickOpen(false);
        content->newNoteTitled(text);
    });
    connect(m_bar, &QuickOpenView::closed, content, [content] { content->setShowQuickOpen(false); });
    connect(m_bar, &QuickOpenView::noteAction, content,
            [content](const QUuid &id, const QString &name) { content->handleNoteAction(id, name); });
    m_bar->show();
    m_bar->raise();
    // With the timing log on: from the key that asked for the bar to its first painted rows.
    TimingFile::markInteraction(QStringLiteral("command bar shown"));
}
