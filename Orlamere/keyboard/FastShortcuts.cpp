/*
 * Answers key presses in the main window before the menus and the focused view get them. handle()
 * declines while another window, popup or key panel is in front, reduces the event with key(),
 * then tries the go keys, its own steps for deleting and searching, and last the table, whose
 * entry is sent as a command or performed by the focused editor. Go mode is the one state kept
 * between presses: "g" starts it, and the next key that handleGoKey() sees or a timeout ends it.
 */
#include "keyboard/FastShortcuts.h"

#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "base/CommandBus.h"
#include "base/KeyPanels.h"
#include "editor/NoteEditor.h"
#include "keyboard/KeyLayer.h"
#include "keyboard/KeyRouter.h"
#include "keys/ShortcutTable.h"
#include "platform/Platform.h"
#include "platform/TimingFile.h"
#include "ui/SwipeMonitor.h"

namespace {

// The modifiers that count in a match. Qt's KeypadModifier is masked off both in the table and in
// key(), so keypad Enter can find a row written with Return.
constexpr Qt::KeyboardModifiers reduced = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

// Keys whose character depends on the layout, by their place on the keyboard (XKB key codes, as
// X11 and Wayland both report them).
std::optional<Qt::Key> byScanCode(quint32 code)
{
    switch (code) {
    case 34: return Qt::Key_BracketLeft;
    case 35: return Qt::Key_BracketRight;
    case 48: return Qt::Key_Apostrophe;
    case 36:
    case 104: return Qt::Key_Return;
    case 111: return Qt::Key_Up;
    case 116: return Qt::Key_Down;
    // No fixed place: key() keeps the key Qt reported.
    default: return std::nullopt;
    }
}

// Only the key changes; Shift stays in the modifiers. Ctrl+Shift+[ that arrives as a brace thus
// becomes BracketLeft with Ctrl and Shift.
Qt::Key unshifted(int key)
{
    // Shift turns the bracket keys into braces and the apostrophe into a quote on most layouts.
    switch (key) {
    case Qt::Key_BraceLeft: return Qt::Key_BracketLeft;
    case Qt::Key_BraceRight: return Qt::Key_BracketRight;
    case Qt::Key_QuoteDbl: return Qt::Key_Apostrophe;
    case Qt::Key_Enter: return Qt::Key_Return;
    default: return Qt::Key(key);
    }
}

bool isModifierKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock: return true;
    default: return false;
    }
}

// Shared by all presses. The timer stays null until the first "g" and is reused after that.
struct GoState
{
    bool pending = false;
    QTimer *timeout = nullptr;
};
GoState &go()
{
    static GoState state;
    return state;
}

// A sheet, an alert, a menu or any other window of the main window's own is in front.
bool somethingInFront(QWidget *main)
{
    if (QApplication::activeModalWidget() || QApplication::activePopupWidget() || FastShortcuts::panelOpen())
        return true;
    // Catches dialogs that are not modal too. The parent's window() is compared, so a dialog whose
    // parent is a widget deep inside the main window also counts.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w != main && w->isVisible() && w->parentWidget() && w->parentWidget()->window() == main)
            return true;
    return false;
}

void send(const QString &command, const QString &label)
{
    if (TimingFile::isEnabled())
        TimingFile::recordInteraction(label);
    sendCommand(command);
}

} // namespace

const QHash<QKeyCombination, FastShortcuts::Action> &FastShortcuts::table()
{
    static const QHash<QKeyCombination, Action> table = [] {
        QHash<QKeyCombination, Action> t;
        for (const ShortcutTable::Row &row : ShortcutTable::rows()) {
            // The list's delete keys and Ctrl+F outside the editor have steps of their own.
            if (!row.fixed || row.scope == ShortcutTable::Scope::list
                || row.scope == ShortcutTable::Scope::outsideEditor)
                continue;
            const Action action{row.name.endsWith(u':') && row.name.startsWith(u'q') ? Action::editor : Action::command,
                                row.name};
            for (const QString &keys : row.keys) {
                const QKeySequence sequence(keys, QKeySequence::PortableText);
                // Ctrl+Tab is the window's own step after these.
                if (sequence.isEmpty() || sequence[0].key() == Qt::Key_Tab)
                    continue;
                // Only the first chord of a sequence is used, and a later row with the same keys
                // replaces an earlier one. key() never yields a brace, a double quote or Enter, so
                // a row written with one of those would never be found.
                t.insert(QKeyCombination(sequence[0].keyboardModifiers() & reduced, sequence[0].key()), action);
            }
        }
        return t;
    }();
    return table;
}

std::optional<QKeyCombination> FastShortcuts::key(const QKeyEvent *event)
{
    int k = event->key();
    if (k == 0 || k == Qt::Key_unknown || isModifierKey(k))
        return std::nullopt;
    if (event->nativeScanCode() != 0)
        if (const auto mapped = byScanCode(event->nativeScanCode()))
            k = *mapped;
    return QKeyCombination(event->modifiers() & reduced, unshifted(k));
}

const QList<FastShortcuts::SingleKey> &FastShortcuts::singleKeyCommands()
{
    static const QList<SingleKey> list = {
        {u'j', "Next note", "next"},
        {u'k', "Previous note", "prev"},
        {u'o', "Open the note in the editor", "focusEditor"},
        {u'c', "New note", "new"},
        {u'/', "Search", "search"},
        {u's', "Pin or unpin", "pin"},
        {u'e', "Archive", "archive"},
        {u'#', "Move to the Trash", "trash"},
        {u'u', "Up to the enclosing folder", "upFolder"},
        {u'r', "New reminder", "quickReminder"},
        {u'?', "Keyboard shortcuts", "showShortcuts"},
    };
    return list;
}

const QList<FastShortcuts::GoTarget> &FastShortcuts::goTargets()
{
    static const QList<GoTarget> list = {
        {u't', "To-Dos", "go:todo"}, {u'n', "Notes", "go:notes"},     {u'r', "Recent", "go:recent"},
        {u'i', "Inbox", "goInbox"},  {u'h', "Home folder", "goHome"}, {u'a', "Archive", "go:archive"},
        {u'd', "Trash", "go:trash"},
    };
    return list;
}

QString FastShortcuts::hintText()
{
    QStringList parts;
    for (const GoTarget &t : goTargets())
        parts << QString(t.key) + u' ' + QString::fromUtf8(t.label);
    return QStringLiteral("g →  ") + parts.join(QStringLiteral("  ·  ")) + QStringLiteral("  ·  1–9 Favorites");
}

void FastShortcuts::endGoKeys()
{
    GoState &state = go();
    if (state.timeout)
        state.timeout->stop();
    // Callers end go mode freely, even when none is pending; the hint is withdrawn only if one was
    // shown.
    if (!state.pending)
        return;
    state.pending = false;
    emit CommandBus::shared().vellKeyHint(QVariant());
}

bool FastShortcuts::handleGoKey(QKeyEvent *event)
{
    // Shift is left out of this test because characters such as "#" and "?" need it on many
    // layouts.
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
        endGoKeys();
        return false;
    }
    if (KeyLayer::isTextInput(QApplication::focusWidget())) {
        endGoKeys();
        return false;
    }
    const QString text = event->text();
    // A held key acts once: repeats of "j" are not taken here, and a repeat of "g" ends the go
    // mode its first press began.
    if (text.size() != 1 || event->isAutoRepeat()) {
        // Escape carries a control character as its text; it ends a pending go mode below.
        if (!(go().pending && event->key() == Qt::Key_Escape)) {
            endGoKeys();
            return false;
        }
    }
    GoState &state = go();
    if (!state.pending) {
        const QChar c = text.at(0);
        if (c == u'g') {
            state.pending = true;
            emit CommandBus::shared().vellKeyHint(hintText());
            if (!state.timeout) {
                state.timeout = new QTimer(&CommandBus::shared());
                state.timeout->setSingleShot(true);
                QObject::connect(state.timeout, &QTimer::timeout, [] { endGoKeys(); });
            }
            state.timeout->start(goTimeoutMs);
            return true;
        }
        // Compared with the typed character, case included: Shift+J gives "J" and matches nothing
        // here.
        for (const SingleKey &single : singleKeyCommands()) {
            if (single.key == c) {
                sendCommand(QString::fromUtf8(single.command));
                return true;
            }
        }
        return false;
    }
    // Go mode ends before the key is looked at, so every outcome below, a wrong key included,
    // leaves it.
    endGoKeys();
    // Must come before text.at(0): the check above lets a pending Escape through even with an
    // empty text.
    if (event->key() == Qt::Key_Escape)
        return true;
    const QChar lower = text.at(0).toLower();
    for (const GoTarget &target : goTargets()) {
        if (target.key == lower) {
            sendCommand(QString::fromUtf8(target.command));
            return true;
        }
    }
    bool isNumber = false;
    // Favorites are counted from 0 in the command: "3" sends favoriteIndex:2, while "0" falls
    // through to the beep.
    const int n = text.toInt(&isNumber);
    if (isNumber && n >= 1 && n <= 9) {
        sendCommand(QStringLiteral("favoriteIndex:") + QString::number(n - 1));
        return true;
    }
    // A wrong second key is still used up, so it cannot reach the list or a menu as a key of its
    // own.
    Platform::beep();
    return true;
}

bool FastShortcuts::panelOpen()
{
    return KeyPanels::anyOpen();
}

bool FastShortcuts::handle(QKeyEvent *event)
{
    QWidget *main = SwipeMonitor::shared().mainWindow();
    QWidget *active = QApplication::activeWindow();
    if (!main || active != main || somethingInFront(main))
        return false;
    // A lone modifier stops here, before the go keys, so pressing Shift after "g" does not end go
    // mode.
    const auto pressed = key(event);
    if (!pressed)
        return false;
    if (handleGoKey(event))
        return true;
    const Qt::KeyboardModifiers mods = pressed->keyboardModifiers();
    const int k = pressed->key();
    const bool editorHasKeys = NoteEditor::focused() != nullptr;
    // Taken only while the list owns the keys. Otherwise the press goes on to the table, which
    // leaves out the list's rows, so a text field can still get its own Ctrl+Backspace.
    if ((k == Qt::Key_Backspace || k == Qt::Key_Delete) && mods == Qt::ControlModifier
        && KeyRouter::listOwnsKeys(ListFocus::list)) {
        emit CommandBus::shared().vellListDelete();
        return true;
    }
    if (k == Qt::Key_F && mods == Qt::ControlModifier && !editorHasKeys) {
        send(QStringLiteral("search"), QStringLiteral("fast search"));
        return true;
    }
    const auto it = table().constFind(*pressed);
    if (it == table().cend())
        return false;
    if (it->kind == Action::command) {
        send(it->name, QStringLiteral("fast ") + it->name);
        return true;
    }
    // With no focused editor, or when perform() declines, the result is false and the key travels
    // on.
    NoteEditor *editor = NoteEditor::focused();
    return editor && editor->perform(it->name);
}
