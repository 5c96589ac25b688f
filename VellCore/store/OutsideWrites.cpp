#include "store/OutsideWrites.h"

#include <QDateTime>
#include <QThread>

#include "store/StoreDelays.h"

namespace {
// A save that must be on disk when it returns waits at most this long for a file to settle.
constexpr auto longestWait = 4 * StoreDelay::watcherLatency;
// How often held files are looked at while writes may still reach them.
constexpr std::chrono::milliseconds checkInterval{100};
} // namespace

OutsideWrites::OutsideWrites(LateWrite lateWrite) : m_lateWrite(std::move(lateWrite))
{
    m_checks.setInterval(checkInterval);
    QObject::connect(&m_checks, &QTimer::timeout, [this] { checkAll(); });
}

OutsideWrites::~OutsideWrites() = default;

std::chrono::milliseconds OutsideWrites::retryDelay()
{
    return StoreDelay::watcherLatency + checkInterval;
}

bool OutsideWrites::mayBeHalfWritten(const HeldFile::Read &read, qint64 knownSize)
{
    if (!read.steady)
        return true;
    std::optional<Seen> seen;
    return shrank(read.stamp.size, knownSize) && !isQuiet(seen, read);
}

bool OutsideWrites::isQuiet(std::optional<Seen> &seen, const HeldFile::Read &read)
{
    const qint64 age = QDateTime::currentMSecsSinceEpoch() - read.stamp.modifiedNs / 1000000;
    if (age >= StoreDelay::watcherLatency.count())
        return true;
    if (!seen || seen->stamp != read.stamp) {
        seen = Seen{read.stamp, {}};
        seen->since.start();
        return false;
    }
    return seen->since.hasExpired(StoreDelay::watcherLatency.count());
}

OutsideWrites::Taken OutsideWrites::take(const QUuid &id, const QString &path, qint64 knownSize, bool quiet, bool wait)
{
    QElapsedTimer waited;
    waited.start();
    // The longest text a look found the file at the path holding still (the later of two as long):
    // when waiting runs out, that is a whole text far more likely than whatever the last look caught
    // of a file rewritten in place. A rewrite caught half way is shorter than the text the same file
    // held before it; the known size is no bar to it, as a file rewritten all along while the save
    // waits grows far past the size it had. A new file put in its place starts over.
    std::shared_ptr<HeldFile> wholeFile;
    std::optional<HeldFile::Read> whole;
    for (;;) {
        // Opened again at every look: another program may have put a new file in its place.
        std::shared_ptr<HeldFile> file = HeldFile::open(path);
        std::optional<HeldFile::Read> read = file ? file->steadyRead() : std::nullopt;
        if (!read) {
            m_settling.remove(id);
            return Taken{std::move(file), std::nullopt};
        }
        std::optional<Seen> seen;
        if (const auto found = m_settling.constFind(id); found != m_settling.constEnd())
            seen = *found;
        const bool isQuiet = read->steady && OutsideWrites::isQuiet(seen, *read);
        if (read->steady && (isQuiet || (!quiet && !shrank(read->stamp.size, knownSize)))) {
            m_settling.remove(id);
            return Taken{std::move(file), std::move(read), false, isQuiet};
        }
        if (read->steady
            && (!whole || whole->stamp.device != read->stamp.device || whole->stamp.inode != read->stamp.inode
                || read->stamp.size >= whole->stamp.size)) {
            wholeFile = file;
            whole = read;
        }
        if (seen && read->steady)
            m_settling.insert(id, *seen);
        else
            m_settling.remove(id);
        if (!wait)
            return Taken{std::move(file), std::nullopt, true};
        if (waited.hasExpired(longestWait.count())) {
            m_settling.remove(id);
            if (whole)
                return Taken{std::move(wholeFile), std::move(whole), false, false, false};
            return Taken{std::move(file), std::move(read), false, false, false};
        }
        QThread::msleep(20);
    }
}

void OutsideWrites::replaced(const QUuid &id, const Taken &taken)
{
    if (!taken.file || !taken.read)
        return;
    Replaced replaced{id, taken.file, taken.read->file.text, taken.read->stamp, {}, std::nullopt};
    replaced.lastChange.start();
    m_replaced.push_back(std::move(replaced));
    if (m_replaced.size() > mostReplaced)
        m_replaced.erase(m_replaced.begin(), m_replaced.end() - qsizetype(mostReplaced));
    // The first look comes once the save that replaced it is done: what was written between the
    // store's read and its rename is there already.
    if (!m_checkPosted) {
        m_checkPosted = true;
        QMetaObject::invokeMethod(
            &m_checks,
            [this] {
                m_checkPosted = false;
                checkAll();
            },
            Qt::QueuedConnection);
    }
    if (!m_checks.isActive())
        m_checks.start();
}

bool OutsideWrites::checkNow()
{
    const int before = m_handedOn;
    checkAll();
    return m_handedOn != before;
}

void OutsideWrites::checkAll()
{
    if (m_checking)
        return;
    m_checking = true;
    m_forgotten.clear();
    m_cleared = false;
    // A late write handed on may save the note, which holds the file it replaces: those are
    // looked at in the next round.
    std::vector<Replaced> looking;
    looking.swap(m_replaced);
    std::vector<Replaced> kept;
    for (Replaced &replaced : looking) {
        if (!m_forgotten.contains(replaced.id) && !m_cleared && check(replaced))
            kept.push_back(std::move(replaced));
    }
    m_checking = false;
    for (Replaced &replaced : kept) {
        if (!m_forgotten.contains(replaced.id) && !m_cleared)
            m_replaced.push_back(std::move(replaced));
    }
    if (m_replaced.empty())
        m_checks.stop();
}

bool OutsideWrites::check(Replaced &replaced)
{
    const std::optional<HeldFile::Stamp> now = replaced.file->stamp();
    if (!now)
        return false;
    if (*now == replaced.stamp && !replaced.seen)
        return !replaced.lastChange.hasExpired(keepReplaced.count());
    replaced.lastChange.start();
    const std::optional<HeldFile::Read> read = replaced.file->steadyRead();
    if (!read)
        return false;
    if (!read->steady)
        return true;
    const bool quiet = isQuiet(replaced.seen, *read);
    if (shrank(read->stamp.size, replaced.stamp.size) && !quiet)
        return true;
    if (read->file.text != replaced.before) {
        if (!m_lateWrite(replaced.id, replaced.before, read->file, quiet))
            return true;
        ++m_handedOn;
    }
    replaced.before = read->file.text;
    replaced.stamp = read->stamp;
    replaced.seen.reset();
    return true;
}

void OutsideWrites::forget(const QUuid &id)
{
    m_settling.remove(id);
    std::erase_if(m_replaced, [&](const Replaced &replaced) { return replaced.id == id; });
    if (m_checking)
        m_forgotten.insert(id);
}

void OutsideWrites::clear()
{
    m_settling.clear();
    m_replaced.clear();
    m_checks.stop();
    if (m_checking)
        m_cleared = true;
}
