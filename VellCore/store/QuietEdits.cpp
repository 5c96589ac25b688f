/*
 * Passes a change announcement straight on, or folds those made inside a keystroke edit into one
 * pending flag that a single-shot timer flushes later.
 */
#include "store/QuietEdits.h"

#include "platform/Clock.h"
#include "store/StoreDelays.h"

QuietEdits::QuietEdits(std::function<void()> announce) : m_announce(std::move(announce))
{
    m_flush.setSingleShot(true);
    QObject::connect(&m_flush, &QTimer::timeout, [this] {
        m_announcingHeld = true;
        flush();
        m_announcingHeld = false;
    });
}

void QuietEdits::changed()
{
    if (m_depth < 1) {
        m_pending = false;
        m_announce();
    } else {
        m_pending = true;
    }
}

void QuietEdits::whileTyping(const std::function<void()> &edit)
{
    ++m_depth;
    edit();
    --m_depth;
    Q_ASSERT(m_depth >= 0);
    if (!m_pending)
        return;
    const QDateTime now = Clock::now();
    if (!m_since)
        m_since = now;
    const qint64 held = m_since->msecsTo(now);
    const qint64 left = StoreDelay::typingMaxHold.count() - held;
    // Counted from the first announcement held back: 100 ms in, 900 are left and the timer waits
    // the full 300; at 850 ms it waits 150, and past 1000 it waits 0.
    m_flush.start(std::chrono::milliseconds(std::clamp<qint64>(left, 0, StoreDelay::typingHold.count())));
}

void QuietEdits::flush()
{
    m_flush.stop();
    m_since.reset();
    if (m_pending) {
        m_pending = false;
        m_announce();
    }
}
