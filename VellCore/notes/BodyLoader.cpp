/*
 * Serves note texts from memory and falls back to a source function, holding one mutex around the
 * shared maps and counters but not around the source call. Because of that gap, each change made
 * through put, update, forget or removeAll raises an epoch, and a finished read is stored only if
 * the epoch has not moved. Storing a text updates the byte total and then evicts by last use,
 * passing over pinned notes. The private helpers expect the caller to hold the lock, which is not
 * recursive.
 */
#include "notes/BodyLoader.h"

#include "notes/ContentStamp.h"
#include "platform/ReadTextFile.h"

BodyLoader::BodyLoader(qsizetype maxEntries, qint64 maxBytes, Source source)
    : m_source(std::move(source))
    , m_maxEntries(maxEntries)
    , m_maxBytes(maxBytes)
{ }

std::shared_ptr<BodyLoader> BodyLoader::files(qsizetype maxEntries, qint64 maxBytes)
{
    return std::make_shared<BodyLoader>(
        maxEntries, maxBytes, [](const QUuid &, const std::optional<QString> &path) -> std::optional<QString> {
            if (!path)
                return std::nullopt;
            return readTextFile(*path);
        });
}

std::shared_ptr<BodyLoader> BodyLoader::withSource(Source source)
{
    return std::make_shared<BodyLoader>(standardMaxEntries, standardMaxBytes, std::move(source));
}

std::optional<QString> BodyLoader::text(const QUuid &id, const std::optional<QString> &filePath, bool cache)
{
    quint64 epoch;
    {
        std::lock_guard guard(m_lock);
        const auto it = m_entries.find(id);
        if (it != m_entries.end()) {
            // The tick is a counter rather than a clock, so uses have a strict order and the
            // smallest value is the least recently used text.
            it->used = ++m_tick;
            return it->text;
        }
        // Taken under the same lock as the failed lookup, so a change made after that lookup is
        // noticed once the read ends.
        epoch = m_epoch;
    }

    std::optional<QString> read = m_source ? m_source(id, filePath) : std::nullopt;
    if (!read)
        return std::nullopt;

    std::lock_guard guard(m_lock);
    // Counts successful source reads only; cache hits and failed reads leave it alone.
    ++m_reads;
    // A put, update, forget or removeAll since the read began may have made this copy stale, and a
    // text stored meanwhile is at least as new as ours.
    if ((cache || m_pins.contains(id)) && m_epoch == epoch && !m_entries.contains(id))
        insert(id, *read);
    return read;
}

// The text may not stay cached: an unpinned text larger than the byte limit is evicted again
// before this returns.
void BodyLoader::put(const QUuid &id, const QString &text)
{
    std::lock_guard guard(m_lock);
    ++m_epoch;
    insert(id, text);
}

void BodyLoader::update(const QUuid &id, const std::optional<QString> &text)
{
    std::lock_guard guard(m_lock);
    ++m_epoch;
    if (text && (m_entries.contains(id) || m_pins.contains(id)))
        insert(id, *text);
    else
        removeEntry(id);
}

void BodyLoader::forget(const QUuid &id)
{
    std::lock_guard guard(m_lock);
    // Raised even when nothing is cached, since a read in progress could otherwise store the text
    // that was just forgotten. The epoch covers the whole loader, so a change to one note also
    // keeps a running read of another from being cached, though its text is still returned.
    ++m_epoch;
    removeEntry(id);
}

// Pins survive this, so a pinned note's text is kept again at its next read.
void BodyLoader::removeAll()
{
    std::lock_guard guard(m_lock);
    ++m_epoch;
    m_entries.clear();
    m_bytes = 0;
}

// Pins are counted, so each needs its own unpin. Pinning loads nothing; it only protects the text
// once it is stored.
void BodyLoader::pin(const QUuid &id)
{
    std::lock_guard guard(m_lock);
    ++m_pins[id];
}

void BodyLoader::unpin(const QUuid &id)
{
    std::lock_guard guard(m_lock);
    const auto it = m_pins.find(id);
    if (it != m_pins.end()) {
        if (*it >= 2)
            --*it;
        else
            m_pins.erase(it);
    }
    // Pinned texts may have held the cache above its limits, and the released one can now be
    // dropped.
    evict();
}

bool BodyLoader::isCached(const QUuid &id) const
{
    std::lock_guard guard(m_lock);
    return m_entries.contains(id);
}

BodyLoader::Stats BodyLoader::stats() const
{
    std::lock_guard guard(m_lock);
    return Stats{m_entries.size(), m_bytes, m_reads};
}

void BodyLoader::insert(const QUuid &id, const QString &text)
{
    // The old size must leave the total before the entry is overwritten, or replacing a text would
    // count both versions.
    const auto old = m_entries.constFind(id);
    if (old != m_entries.constEnd())
        m_bytes -= old->size;
    const qint64 size = ContentStamp::utf8Length(text);
    m_entries.insert(id, Entry{text, size, ++m_tick});
    m_bytes += size;
    evict();
}

void BodyLoader::evict()
{
    // Each pass scans all entries for the oldest unpinned one, and passes repeat until both limits
    // hold.
    while (m_entries.size() > m_maxEntries || m_bytes > m_maxBytes) {
        auto victim = m_entries.end();
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            if (m_pins.contains(it.key()))
                continue;
            if (victim == m_entries.end() || it->used < victim->used)
                victim = it;
        }
        if (victim == m_entries.end())
            return; // only pinned texts are left
        m_bytes -= victim->size;
        m_entries.erase(victim);
    }
}

void BodyLoader::removeEntry(const QUuid &id)
{
    const auto it = m_entries.find(id);
    if (it == m_entries.end())
        return;
    m_bytes -= it->size;
    m_entries.erase(it);
}
