#include "notes/TaskFields.h"

#include <QHash>
#include <QString>
#include <QTimeZone>
#include <atomic>
#include <memory>
#include <mutex>

#include "notes/Recurrence.h"

namespace {

// Values in runs of a fixed size that never move, so a value's address stays good while others are
// added, and a reader finds it without a lock. Kept for the life of the process: nothing is ever
// taken out, and the values are never destroyed (threads may still read them while it ends).
template<class T, class Key>
class Table
{
public:
    template<class MakeKey>
    quint32 intern(const T &value, MakeKey &&keyOf)
    {
        const Key key = keyOf(value);
        std::lock_guard lock(m_guard);
        if (!m_ids)
            m_ids = new QHash<Key, quint32>;
        if (const auto it = m_ids->constFind(key); it != m_ids->constEnd())
            return *it;
        const quint32 id = m_next;
        if ((id >> runBits) >= runCount)
            qFatal("Too many distinct to-do values to keep");
        T *run = m_runs[id >> runBits].load(std::memory_order_relaxed);
        if (!run) {
            run = std::allocator<T>().allocate(runSize);
            m_runs[id >> runBits].store(run, std::memory_order_release);
        }
        new (run + (id & runMask)) T(value);
        ++m_next;
        m_ids->insert(key, id);
        return id;
    }
    const T &at(quint32 id) const noexcept
    {
        return m_runs[id >> runBits].load(std::memory_order_acquire)[id & runMask];
    }

private:
    static constexpr quint32 runBits = 10;
    static constexpr quint32 runSize = 1u << runBits;
    static constexpr quint32 runMask = runSize - 1;
    static constexpr quint32 runCount = 1u << 16;

    std::mutex m_guard;
    QHash<Key, quint32> *m_ids = nullptr;
    quint32 m_next = 1;
    std::atomic<T *> m_runs[runCount] = {};
};

// Two dates are the same value when they are the same moment expressed the same way: equal
// moments in different zones read back differently.
struct DateKey
{
    qint64 ms = 0;
    int spec = 0;
    int offset = 0;
    QByteArray zone;
    friend bool operator==(const DateKey &, const DateKey &) = default;
};

size_t qHash(const DateKey &k, size_t seed = 0)
{
    return qHashMulti(seed, k.ms, k.spec, k.offset, k.zone);
}

DateKey dateKey(const QDateTime &date)
{
    const Qt::TimeSpec spec = date.timeSpec();
    return {date.toMSecsSinceEpoch(), int(spec), spec == Qt::OffsetFromUTC ? date.offsetFromUtc() : 0,
            spec == Qt::TimeZone ? date.timeZone().id() : QByteArray()};
}

// Zero-initialised: the room of the runs' table is only taken as runs are made.
constinit Table<QDateTime, DateKey> dates;
constinit Table<QString, QString> names;
constinit Table<Recurrence, Recurrence> rules;

const auto itself = [](const auto &value) -> const auto &
{
    return value;
};

} // namespace

namespace TaskFields {

template<>
quint32 Interned<QDateTime>::intern(const QDateTime &value)
{
    if (!value.isValid())
        return 0;
    // Every to-do's date is kept here, read on several threads at once: a thread's recent dates
    // are found again without the lock.
    struct Recent
    {
        DateKey key;
        quint32 id = 0;
    };
    thread_local Recent recent[64];
    DateKey key = dateKey(value);
    Recent &slot = recent[qHash(key.ms) % std::size(recent)];
    if (slot.id != 0 && slot.key == key)
        return slot.id;
    slot.id = dates.intern(value, [&](const QDateTime &) { return key; });
    slot.key = std::move(key);
    return slot.id;
}

template<>
const QDateTime &Interned<QDateTime>::at(quint32 id) noexcept
{
    static const QDateTime none;
    return id == 0 ? none : dates.at(id);
}

template<>
quint32 Interned<QString>::intern(const QString &value)
{
    return names.intern(value, itself);
}

template<>
const QString &Interned<QString>::at(quint32 id) noexcept
{
    return names.at(id);
}

template<>
quint32 Interned<Recurrence>::intern(const Recurrence &value)
{
    return rules.intern(value, itself);
}

template<>
const Recurrence &Interned<Recurrence>::at(quint32 id) noexcept
{
    return rules.at(id);
}

} // namespace TaskFields
