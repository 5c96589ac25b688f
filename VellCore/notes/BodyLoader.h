#pragma once

#include <QHash>
#include <QString>
#include <QUuid>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// A bounded, thread-safe cache of note texts in front of a source that can read any note's text
// again (its Markdown file, or its row in the sync database). Keeps at most a fixed number of
// texts and bytes, drops the least recently used text first, never drops a pinned text, and reads
// its source outside its lock so that a slow read blocks no other caller.
//
// One loader is shared (by shared_ptr) between the note store and every lazy note of a library.
class BodyLoader
{
public:
    // Reads a note's text from where it lives: (note id, file path when the note has one).
    // Called from several threads at once.
    using Source = std::function<std::optional<QString>(const QUuid &id, const std::optional<QString> &filePath)>;

    // The limits of every loader the application makes.
    static constexpr qsizetype standardMaxEntries = 48;
    static constexpr qint64 standardMaxBytes = 8 * 1024 * 1024;

    struct Entry
    {
        QString text;
        qint64 size = 0; // UTF-8 bytes
        quint64 used = 0;
    };

    struct Stats
    {
        qsizetype count = 0;
        qint64 bytes = 0;
        qint64 reads = 0;
    };

    BodyLoader(qsizetype maxEntries, qint64 maxBytes, Source source);

    // Reads note files through readTextFile; a note without a file has no text.
    static std::shared_ptr<BodyLoader> files(qsizetype maxEntries = standardMaxEntries,
                                             qint64 maxBytes = standardMaxBytes);
    // A loader with the standard limits over any source: the sync database's note rows plug in here.
    static std::shared_ptr<BodyLoader> withSource(Source source);

    // The cached text, else the source's text, kept when `cache` is true or the note is pinned.
    std::optional<QString> text(const QUuid &id, const std::optional<QString> &filePath, bool cache);

    void put(const QUuid &id, const QString &text);
    // Replaces the text when the loader keeps one for the note (cached or pinned); otherwise, or
    // without a text, drops whatever it has.
    void update(const QUuid &id, const std::optional<QString> &text);
    void forget(const QUuid &id);
    void removeAll();

    void pin(const QUuid &id);
    void unpin(const QUuid &id);

    bool isCached(const QUuid &id) const;
    Stats stats() const;
    qsizetype maxEntries() const { return m_maxEntries; }
    qint64 maxBytes() const { return m_maxBytes; }

private:
    void insert(const QUuid &id, const QString &text); // lock held
    void evict(); // lock held
    void removeEntry(const QUuid &id); // lock held

    const Source m_source;
    mutable std::mutex m_lock;
    QHash<QUuid, Entry> m_entries;
    QHash<QUuid, qint64> m_pins;
    quint64 m_tick = 0;
    qint64 m_bytes = 0;
    quint64 m_epoch = 0;
    qint64 m_reads = 0;
    const qsizetype m_maxEntries;
    const qint64 m_maxBytes;
};
