/*
 * Shows one note in a window of its own, with an editor pane and a message label stacked so that
 * one is visible at a time. Store signals lead to refresh(), which looks the note up again by id
 * and picks the side to show. Settings and system colour changes lead to applyTheme(), which
 * colours both sides, so switching between them needs no restyling. The store is held by reference
 * and must outlive the window.
 */
#include "windows/NoteWindow.h"

#include <QLabel>
#include <QStackedLayout>

#include "editor/EditorPane.h"
#include "platform/Defaults.h"
#include "store/NoteStore.h"
#include "theme/EditorStyle.h"
#include "theme/SystemAppearance.h"
#include "ui/UiFont.h"
#include "ui/WindowPlacement.h"
#include "ui/WindowTheme.h"

NoteWindow::NoteWindow(const QUuid &id, NoteStore &store, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_id(id)
    , m_store(store)
{
    setObjectName(QStringLiteral("note"));
    // Closing destroys the window, so a plain pointer kept elsewhere dangles afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    setMinimumSize(smallestSize);
    WindowPlacement::fit(this, defaultSize);
    setAutoFillBackground(true);

    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_pane = new EditorPane(this);
    m_pane->setStore(&store);
    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("noteWindowMessage"));
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setFont(uiFont(13));
    m_stack->addWidget(m_pane);
    m_stack->addWidget(m_message);

    connect(&store, &NoteStore::notesChanged, this, &NoteWindow::refresh);
    connect(&store, &NoteStore::libraryChanged, this, &NoteWindow::refresh);
    connect(&Defaults::standard(), &Defaults::changed, this, [this](const QString &key) {
        if (EditorStyle::isStyleKey(key))
            applyTheme();
    });
    connect(&SystemAppearance::shared(), &SystemAppearance::colorSchemeChanged, this, &NoteWindow::applyTheme);
    applyTheme();
    refresh();
}

NoteWindow::~NoteWindow() = default;

QString NoteWindow::message() const
{
    // The label keeps its text after a note has come back, so the content state decides whether it
    // counts.
    return m_content == Content::missing ? m_message->text() : QString();
}

void NoteWindow::refresh()
{
    const std::optional<Note> note = m_store.note(m_id);
    if (!note) {
        // The second test matters on the first refresh: m_content starts as missing, yet the stack
        // shows the pane, the first widget added to it. Without that test, a window opened for an
        // absent note would stay on an empty editor. Later refreshes with the note still gone skip
        // the block.
        if (m_content != Content::missing || m_stack->currentWidget() != m_message) {
            // Let go of the note's text: the window shows it no more.
            m_pane->showEmpty();
            m_message->setText(QStringLiteral("This note no longer exists."));
            m_stack->setCurrentWidget(m_message);
        }
        m_content = Content::missing;
        setWindowTitle(QStringLiteral("Note"));
        return;
    }
    // The pane reads the note through the store and shows its own view when the text can't be read.
    m_pane->showNote(m_id, QString());
    m_stack->setCurrentWidget(m_pane);
    // Asked only after showNote(), which settles the view the pane is on.
    m_content = m_pane->currentView() == m_pane->unreadableView() ? Content::unreadable : Content::editor;
    setWindowTitle(note->title());
}

void NoteWindow::applyTheme()
{
    const WindowTheme theme = WindowTheme::current();
    QPalette pal = palette();
    pal.setColor(QPalette::Window, theme.editorBG);
    setPalette(pal);
    m_pane->setTheme(theme);
    // HexArgb keeps the colour's alpha, which the plain "#rrggbb" form would drop.
    m_message->setStyleSheet(QStringLiteral("color: %1;").arg(theme.secondary.name(QColor::HexArgb)));
}
