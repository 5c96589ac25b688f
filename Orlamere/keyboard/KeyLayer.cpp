/*
 * Filters the events of the whole application and decides which key presses go no further. A press
 * is normally judged at its ShortcutOverride event, where keyDown() runs the steps in order; the
 * answer is kept in the m_swallow fields until the matching KeyPress arrives and is dropped or let
 * through. Key releases, clicks and scrolls are only reported to the watchers and always pass on.
 */
#include "keyboard/KeyLayer.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>

#include "base/CommandBus.h"
#include "base/CountsReveal.h"
#include "editor/MarkdownTextView.h"
#include "keyboard/FastShortcuts.h"
#include "keyboard/KeyRouter.h"
#include "keyboard/TripleCommand.h"
#include "platform/TimingFile.h"
#include "ui/SwipeMonitor.h"

KeyLayer &KeyLayer::shared()
{
    // Never deleted, so no destructor runs at exit, when the application object may already be
    // gone.
    static KeyLayer *layer = new KeyLayer;
    return *layer;
}

KeyLayer::KeyLayer()
{
    // Started here because seconds() and the scroll times read it, and an unstarted QElapsedTimer
    // gives no defined time.
    m_clock.start();
}

void KeyLayer::install()
{
    // Without an application nothing is marked as installed, so a later call can still succeed.
    if (m_installed || !qApp)
        return;
    m_installed = true;
    qApp->installEventFilter(this);
}

bool KeyLayer::isTextInput(const QWidget *widget)
{
    if (!widget)
        return false;
    if (qobject_cast<const QLineEdit *>(widget) || qobject_cast<const QAbstractSpinBox *>(widget))
        return true;
    // A read-only text view does not count, so the single-letter keys work while it has the focus.
    if (const auto *text = qobject_cast<const QTextEdit *>(widget))
        return !text->isReadOnly();
    if (const auto *plain = qobject_cast<const QPlainTextEdit *>(widget))
        return !plain->isReadOnly();
    return false;
}

MarkdownTextView *KeyLayer::focusedEditor()
{
    return qobject_cast<MarkdownTextView *>(QApplication::focusWidget());
}

bool KeyLayer::controlTab(QKeyEvent *event)
{
    if (event->key() != Qt::Key_Tab && event->key() != Qt::Key_Backtab)
        return false;
    const Qt::KeyboardModifiers mods
        = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (!(mods & Qt::ControlModifier) || (mods & (Qt::AltModifier | Qt::MetaModifier)))
        return false;
    // Qt usually reports Shift+Tab as Backtab, so either sign means backwards: Ctrl+Shift+Tab
    // sends focusPrev, Ctrl+Tab focusNext.
    const bool back = (mods & Qt::ShiftModifier) || event->key() == Qt::Key_Backtab;
    if (TimingFile::isEnabled())
        TimingFile::recordInteraction(back ? QStringLiteral("ctrl-shift-tab") : QStringLiteral("ctrl-tab"));
    sendCommand(back ? QStringLiteral("focusPrev") : QStringLiteral("focusNext"));
    return true;
}

bool KeyLayer::keyDown(QKeyEvent *event)
{
    CommandBus::noteInput(CommandBus::Trigger::key);
    if (TimingFile::isEnabled())
        TimingFile::recordInteraction(QStringLiteral("key ") + QString::number(event->nativeScanCode()));
    if (TripleCommand::shared().isStarted())
        TripleCommand::shared().handle(event, seconds());
    CountsReveal::shared().handle(event);
    if (!FastShortcuts::key(event))
        return false; // a lone modifier: only the watchers above care
    if (FastShortcuts::handle(event))
        return true;
    if (controlTab(event))
        return true;
    // Routers come sorted by rank, and the first to take the key ends the search.
    for (KeyRouter *router : KeyRouter::active())
        if (router->route(event))
            return true;
    return false;
}

bool KeyLayer::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::ShortcutOverride: {
        // Before any shortcut of the menus is tried, Qt asks the window whether a key press is its
        // own. The layer answers there, once per press, at the window.
        if (!watched->isWindowType())
            return false;
        auto *key = static_cast<QKeyEvent *>(event);
        m_awaitingPress = true;
        m_swallowPress = keyDown(key);
        m_swallowKey = key->key();
        if (!m_swallowPress)
            return false;
        // Accepting tells Qt that the press is no shortcut, so no menu fires. Qt then delivers it
        // as a KeyPress, which the next case has to swallow.
        event->accept();
        return true;
    }
    case QEvent::KeyPress: {
        auto *key = static_cast<QKeyEvent *>(event);
        // keyDown() has already run for this press and must not run again, or its command would be
        // sent twice. After a taken "j", the KeyPress with the same key is dropped here; a
        // different key passes.
        if (m_awaitingPress) {
            m_awaitingPress = false;
            const bool swallow = m_swallowPress && key->key() == m_swallowKey;
            m_swallowPress = false;
            return swallow;
        }
        // A press no shortcut check came before (none is made while a key sequence is half typed).
        return watched->isWindowType() && keyDown(key);
    }
    case QEvent::KeyRelease:
        if (watched->isWindowType()) {
            if (TripleCommand::shared().isStarted())
                TripleCommand::shared().handle(event, seconds());
            CountsReveal::shared().handle(event);
        }
        return false;
    case QEvent::MouseButtonPress:
        if (watched->isWindowType()) {
            CommandBus::noteInput(CommandBus::Trigger::mouse);
            if (TimingFile::isEnabled())
                TimingFile::recordInteraction(QStringLiteral("click"));
            if (TripleCommand::shared().isStarted())
                TripleCommand::shared().handle(event, seconds());
            CountsReveal::shared().handle(event);
        }
        return false;
    case QEvent::MouseButtonRelease:
        // A menu item acts on the release.
        if (watched->isWindowType())
            CommandBus::noteInput(CommandBus::Trigger::mouse);
        return false;
    case QEvent::Wheel:
        if (watched->isWindowType()) {
            // Only the main window's swipes count: a scroll elsewhere arrives as no window at all.
            SwipeMonitor &swipes = SwipeMonitor::shared();
            QWidget *main = swipes.mainWindow();
            swipes.handleScroll(static_cast<QWheelEvent *>(event),
                                main && main->windowHandle() == watched ? main : nullptr, m_clock.elapsed());
        }
        return false;
    case QEvent::ApplicationStateChange:
        // The release of a held key may go to another application, so the counts are hidden here
        // rather than left waiting for it.
        if (QGuiApplication::applicationState() != Qt::ApplicationActive)
            CountsReveal::shared().hide();
        return false;
    default: return false;
    }
}
