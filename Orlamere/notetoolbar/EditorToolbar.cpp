/*
 * Shows a row of buttons for one note and hangs two popup panels, info and changes, below them. Of
 * the note it keeps just the id and asks the store for the current copy when needed; refresh()
 * turns that copy into icons, tooltips and visibility, and runs after a new note or theme, a
 * change of shopping-list mode and a change-log signal. Clicks go out as commands, through the
 * context's handOff, or straight to the store and the shopping-list mode. A panel closed by code
 * stays silent, while one closed by the user is noticed in eventFilter() and reported by a signal.
 */
#include "notetoolbar/EditorToolbar.h"

#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include "agents/log/AgentLog.h"
#include "agents/log/NoteActivity.h"
#include "agentviews/AgentPresence.h"
#include "base/CommandBus.h"
#include "changes/NoteChangesView.h"
#include "keys/ShortcutTable.h"
#include "kitchen/Recipe.h"
#include "kitchen/ShoppingList.h"
#include "noteinfo/NoteInfoView.h"
#include "notes/Note.h"
#include "plugins/PluginHost.h"
#include "pluginwindows/PluginToolbarButtons.h"
#include "shoppinglist/ShoppingListMode.h"
#include "store/NoteStore.h"
#include "ui/Icons.h"

namespace {
// The button takes no focus, so a click leaves the keyboard where it was, in the editor for
// instance. The title is set as text too but not drawn, since the style shows the icon alone.
QToolButton *toolButton(QWidget *parent, const QString &name, const QString &title)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(name);
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::NoFocus);
    b->setIconSize(QSize(17, 17));
    b->setFixedSize(30, 28);
    b->setAccessibleName(title);
    b->setText(title);
    b->setToolButtonStyle(Qt::ToolButtonIconOnly);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}
// "person.2", with a dot of the accent colour over its top trailing corner while suggestions wait.
QIcon changesIcon(const QColor &ink, const std::optional<QColor> &dot)
{
    const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    QPixmap icon = Icons::pixmap(QStringLiteral("person.2"), ink, 17, ratio);
    if (dot) {
        // The dot spans 10 to 17 across, ending exactly at the right edge of the 17-wide icon. The
        // painter lives in this block so that it has finished before the pixmap goes into the
        // QIcon.
        QPainter p(&icon);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(*dot);
        // Inside the icon's own square, which the button does not let it leave.
        p.drawEllipse(QRectF(10, 0, 7, 7));
    }
    return QIcon(icon);
}
} // namespace

// The connections to the shared objects name this toolbar as receiver, so they end with it. No
// note is set yet, so the closing refresh() hides the toolbar until setNote() gets an id that the
// store knows.
EditorToolbar::EditorToolbar(const NoteMenuContext &context, QWidget *parent) : QWidget(parent), m_context(context)
{
    setObjectName(QStringLiteral("editorToolbar"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 4, 12, 4);
    row->setSpacing(2);
    // The agents at work in the note, at the toolbar's start.
    m_presence = new AgentPresence(this, 18, true);
    row->addWidget(m_presence);
    row->addStretch(1);
    m_read = toolButton(this, QStringLiteral("readButton"), QStringLiteral("Read"));
    m_read->setToolTip(ShortcutTable::fill(QStringLiteral("Read in the reader ({read})")));
    connect(m_read, &QToolButton::clicked, this, [this] {
        if (m_id && m_context.handOff)
            m_context.handOff(HandOff::reader, *m_id);
    });
    m_cook = toolButton(this, QStringLiteral("cookButton"), QStringLiteral("Cook"));
    m_cook->setToolTip(QStringLiteral("Cooking mode: step by step"));
    connect(m_cook, &QToolButton::clicked, this, [] { sendCommand(QStringLiteral("cook")); });
    m_list = toolButton(this, QStringLiteral("shoppingListButton"), QStringLiteral("List"));
    connect(m_list, &QToolButton::clicked, this, [this] {
        if (m_id)
            ShoppingListMode::shared().toggle(*m_id);
    });
    connect(&ShoppingListMode::shared(), &ShoppingListMode::changed, this, &EditorToolbar::refresh);
    m_pin = toolButton(this, QStringLiteral("pinButton"), QStringLiteral("Pin"));
    connect(m_pin, &QToolButton::clicked, this, [this] {
        if (m_id && m_context.store)
            m_context.store->togglePin(*m_id);
    });
    m_changes = toolButton(this, QStringLiteral("changesButton"), QStringLiteral("Changes"));
    connect(m_changes, &QToolButton::clicked, this, [] { sendCommand(QStringLiteral("changes")); });
    // The button comes and goes, and its dot follows the suggestions waiting, with the change log.
    connect(&NoteActivity::shared(), &NoteActivity::didChange, this, &EditorToolbar::refresh);
    m_info = toolButton(this, QStringLiteral("infoButton"), QStringLiteral("Info"));
    m_info->setToolTip(ShortcutTable::fill(QStringLiteral("Note Info ({info})")));
    connect(m_info, &QToolButton::clicked, this, [] { sendCommand(QStringLiteral("info")); });
    m_more = toolButton(this, QStringLiteral("moreButton"), QStringLiteral("More"));
    m_more->setToolTip(QStringLiteral("More"));
    m_more->setPopupMode(QToolButton::InstantPopup);
    m_more->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    auto *more = new QMenu(m_more);
    // Refilled at each opening, so the items match the note as it is then. Clearing comes before
    // the checks, or the items of the last note would stay when there is none now.
    connect(more, &QMenu::aboutToShow, this, [this, more] {
        more->clear();
        if (!m_id || !m_context.store)
            return;
        if (const auto note = m_context.store->note(*m_id); note && m_noteMenu)
            m_noteMenu(more, *note);
    });
    m_more->setMenu(more);
    for (QToolButton *b : {m_read, m_cook, m_list, m_pin, m_changes, m_info})
        row->addWidget(b);
    m_plugins = new PluginToolbarButtons(PluginHost::shared(), this);
    row->addWidget(m_plugins);
    row->addWidget(m_more);
    setTheme(WindowTheme::current());
    refresh();
}

void EditorToolbar::setNoteMenu(std::function<void(QMenu *, const Note &)> fill)
{
    m_noteMenu = std::move(fill);
}

// Another note closes both panels first, since their content belongs to the old one; the same id
// skips that and just refreshes. The closing is silent, without infoClosed or changesClosed.
void EditorToolbar::setNote(const std::optional<QUuid> &id)
{
    if (m_id != id) {
        setInfoShown(false);
        setChangesShown(false);
    }
    m_id = id;
    m_presence->setNote(id);
    m_plugins->setNote(id);
    refresh();
}

// The theme must be stored before refresh(), which takes the icons' ink and the dot's colour from
// it.
void EditorToolbar::setTheme(const WindowTheme &theme)
{
    m_theme = theme;
    QPalette pal = palette();
    pal.setColor(QPalette::Window, theme.editorBG);
    setPalette(pal);
    setAutoFillBackground(true);
    m_presence->setBackground(theme.editorBG);
    refresh();
}

// Uses the same checks and filler as the button's own menu. The result is never null, only empty
// without a note or filler, and belongs to the parent; with a null parent the caller must delete
// it.
QMenu *EditorToolbar::buildMoreMenu(QWidget *parent) const
{
    auto *menu = new QMenu(parent);
    if (m_id && m_context.store && m_noteMenu)
        if (const auto note = m_context.store->note(*m_id))
            m_noteMenu(menu, *note);
    return menu;
}

// An id the store does not find counts as no note: the toolbar hides and the rest is skipped.
void EditorToolbar::refresh()
{
    const auto note = m_id && m_context.store ? m_context.store->note(*m_id) : std::nullopt;
    setVisible(note.has_value());
    if (!note)
        return;
    const QColor ink = m_theme.secondary;
    m_read->setVisible(!note->isLocked());
    m_read->setIcon(Icons::icon(QStringLiteral("book"), ink, 17));
    m_cook->setVisible(!note->isLocked() && Recipe::isRecipe(*note));
    m_cook->setIcon(Icons::icon(QStringLiteral("frying.pan"), ink, 17));
    const bool list = ShoppingList::isShoppingList(*note) && !note->isLocked();
    const bool asText = ShoppingListMode::shared().asText(note->id());
    m_list->setVisible(list);
    // Icon, text and tooltip name the mode a click leads to, not the current one: a list shown as
    // text offers "Show List".
    m_list->setIcon(Icons::icon(asText ? QStringLiteral("checklist") : QStringLiteral("text.alignleft"), ink, 17));
    m_list->setText(asText ? QStringLiteral("Show List") : QStringLiteral("Edit Text"));
    m_list->setAccessibleName(m_list->text());
    m_list->setToolTip(asText ? QStringLiteral("Show as a shopping list") : QStringLiteral("Edit the list as text"));
    const bool pinned = note->pinned();
    m_pin->setIcon(Icons::icon(pinned ? QStringLiteral("pin.fill") : QStringLiteral("pin"), ink, 17));
    m_pin->setText(pinned ? QStringLiteral("Unpin") : QStringLiteral("Pin"));
    m_pin->setAccessibleName(m_pin->text());
    m_pin->setToolTip(
        ShortcutTable::fill(pinned ? QStringLiteral("Unpin ({pin})") : QStringLiteral("Pin to Top ({pin})")));
    m_pin->setEnabled(!note->trashed() && !note->archived());
    const bool hasChanges = NoteActivity::hasChanges(*note);
    m_changes->setVisible(hasChanges);
    if (hasChanges) {
        const int pending = AgentLog::pendingCount(*note);
        m_changes->setIcon(changesIcon(ink, pending > 0 ? std::optional<QColor>(m_theme.accent) : std::nullopt));
        // With 1 pending %2 is empty, giving "1 suggested change waiting for your OK"; with 3 it
        // adds the "s" of "3 suggested changes".
        m_changes->setToolTip(pending < 1
                                  ? QStringLiteral("Changes by people you share this folder with, and by agents")
                                  : QStringLiteral("%1 suggested change%2 waiting for your OK")
                                        .arg(pending)
                                        .arg(pending == 1 ? QString() : QStringLiteral("s")));
    } else if (m_changesPopover) {
        setChangesShown(false);
    }
    m_info->setIcon(Icons::icon(QStringLiteral("info.circle"), ink, 17));
    m_more->setIcon(Icons::icon(QStringLiteral("ellipsis.circle"), ink, 17));
    m_plugins->setInk(ink);
}

NoteInfoView *EditorToolbar::infoView() const
{
    return m_popover ? m_popover->findChild<NoteInfoView *>() : nullptr;
}

bool EditorToolbar::infoShown() const
{
    return m_popover && m_popover->isVisible();
}

// Asking to show a panel that is open rebuilds it from the store's current note. Nothing is shown
// without a note or while the toolbar is hidden, as the panel takes its place from the Info
// button.
void EditorToolbar::setInfoShown(bool shown)
{
    if (!shown) {
        if (m_popover) {
            // close() hides the panel at once and so reaches eventFilter() before it returns; the
            // flag tells the filter that the user did not close it, and infoClosed is not emitted.
            m_closingOurselves = true;
            m_popover->close();
            m_popover->deleteLater();
            m_popover.clear();
            m_closingOurselves = false;
        }
        return;
    }
    const auto note = m_id && m_context.store ? m_context.store->note(*m_id) : std::nullopt;
    if (!note || !isVisible())
        return;
    if (m_popover)
        setInfoShown(false);
    // A panel of its own that closes on a click elsewhere, hanging below the Info button.
    m_popover = new QFrame(this, Qt::Popup);
    m_popover->setObjectName(QStringLiteral("noteInfoPopover"));
    m_popover->setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(m_popover);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *view = new NoteInfoView(m_context.store, *note, m_theme, m_popover);
    connect(view, &NoteInfoView::exportRequested, this, [this](const QUuid &id) {
        if (m_context.handOff)
            m_context.handOff(HandOff::exportNote, id);
    });
    connect(view, &NoteInfoView::revealRequested, this, [this](const QUuid &id) {
        if (m_context.handOff)
            m_context.handOff(HandOff::reveal, id);
    });
    layout->addWidget(view);
    m_popover->installEventFilter(this);
    m_popover->adjustSize();
    // Below the button, kept inside the window.
    const QPoint below = m_info->mapToGlobal(QPoint(m_info->width() / 2, m_info->height() + 4));
    const QRect frame = window()->geometry();
    // Centred under the button, then kept 8 pixels inside the window's sides. For a window from x
    // 100 to 1099, a button centre at 1050 and a width of 300, 900 is cut to 791. In a window too
    // narrow for the panel, qMax keeps the upper limit from falling below the lower one, which
    // qBound requires.
    const int x = qBound(frame.left() + 8, below.x() - m_popover->width() / 2,
                         qMax(frame.left() + 8, frame.right() - 8 - m_popover->width()));
    m_popover->move(x, below.y());
    m_popover->show();
}

// Catches a popup that was hidden by something other than the setters. The pointer is cleared
// before the signal, so a slot that asks changesShown() or opens the panel again finds the old one
// gone. It is deleteLater() and not delete, because the popup is still handling this event, which
// the last line lets through.
bool EditorToolbar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_changesPopover && event->type() == QEvent::Hide && !m_closingOurselves) {
        m_changesPopover->deleteLater();
        m_changesPopover.clear();
        emit changesClosed();
    }
    if (watched == m_popover && event->type() == QEvent::Hide && !m_closingOurselves) {
        m_popover->deleteLater();
        m_popover.clear();
        emit infoClosed();
    }
    return QWidget::eventFilter(watched, event);
}

NoteChangesView *EditorToolbar::changesView() const
{
    return m_changesPopover ? m_changesPopover->findChild<NoteChangesView *>() : nullptr;
}

bool EditorToolbar::changesShown() const
{
    return m_changesPopover && m_changesPopover->isVisible();
}

// Unlike setInfoShown(), a call to show while the panel is open leaves that panel as it is. It
// also needs a note with changes, as otherwise the button it hangs from is hidden.
void EditorToolbar::setChangesShown(bool shown)
{
    if (!shown) {
        if (m_changesPopover) {
            m_closingOurselves = true;
            m_changesPopover->close();
            m_changesPopover->deleteLater();
            m_changesPopover.clear();
            m_closingOurselves = false;
        }
        return;
    }
    const auto note = m_id && m_context.store ? m_context.store->note(*m_id) : std::nullopt;
    if (!note || !isVisible() || !NoteActivity::hasChanges(*note) || m_changesPopover)
        return;
    // A panel of its own that closes on a click elsewhere, hanging below the Changes button.
    m_changesPopover = new QFrame(this, Qt::Popup);
    m_changesPopover->setObjectName(QStringLiteral("noteChangesPopover"));
    m_changesPopover->setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(m_changesPopover);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new NoteChangesView(note->id(), m_theme, false, m_changesPopover));
    m_changesPopover->setFixedSize(360, 440);
    m_changesPopover->installEventFilter(this);
    const QPoint below = m_changes->mapToGlobal(QPoint(m_changes->width() / 2, m_changes->height() + 4));
    const QRect frame = window()->geometry();
    // Same limits as for the info panel, here with a width of 360: in a window starting at x 0, a
    // button centre at 90 gives 90 - 180 = -90, which is raised to 8.
    const int x = qBound(frame.left() + 8, below.x() - m_changesPopover->width() / 2,
                         qMax(frame.left() + 8, frame.right() - 8 - m_changesPopover->width()));
    m_changesPopover->move(x, below.y());
    m_changesPopover->show();
}
