#include "keyboard/TripleCommand.h"

#include <QKeyEvent>

#include "base/CommandBus.h"

TripleCommand &TripleCommand::shared()
{
    static TripleCommand instance;
    return instance;
}

void TripleCommand::reset()
{
    m_presses.clear();
    m_down = false;
}

void TripleCommand::handle(const QEvent *event, double now)
{
    // The key layer sees a key press first as the shortcut check that comes before it.
    const bool press = event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride;
    if (!press && event->type() != QEvent::KeyRelease) {
        reset();
        return;
    }
    const auto *key = static_cast<const QKeyEvent *>(event);
    const bool rightControl = key->key() == Qt::Key_Control
        && (key->nativeVirtualKey() == rightControlSym || key->nativeScanCode() == rightControlCode);
    // Ctrl itself counts on its press and its release; any other key, or Shift, Alt or Meta held
    // with it, starts the count again.
    const Qt::KeyboardModifiers others = key->modifiers() & (Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier);
    if (!rightControl || others) {
        reset();
        return;
    }
    if (press) {
        if (!key->isAutoRepeat()) {
            m_down = true;
            m_downAt = now;
        }
        return;
    }
    if (!m_down) {
        reset();
        return;
    }
    m_down = false;
    if (now - m_downAt >= tapLimit) {
        m_presses.clear();
        return;
    }
    m_presses.removeIf([now](double t) { return now - t >= window; });
    m_presses.append(now);
    if (m_presses.size() > 2) {
        m_presses.clear();
        sendCommand(QStringLiteral("revealInTree"));
    }
}
