/*
 * Puts inotify watches on a folder and the folders found below it, and turns the kernel's events
 * into rate-limited calls of one callback. The notifier wakes readEvents, which drains the
 * descriptor, keeps m_paths in step with the watches and passes the whole batch on as one change.
 * While the single-shot timer runs, a change only sets m_pending; the timer's end delivers it.
 */
#include "platform/FolderWatcher.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <sys/inotify.h>
#include <unistd.h>

namespace {
// The last two flags are no events but conditions on adding a watch: a link or a plain file is
// refused.
constexpr uint32_t kMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE | IN_ATTRIB
    | IN_DELETE_SELF | IN_MOVE_SELF | IN_DONT_FOLLOW | IN_ONLYDIR;
}

std::unique_ptr<FolderWatcher> FolderWatcher::create(const QString &folder, double latency,
                                                     std::function<void()> onChange)
{
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0)
        return nullptr;
    // The watcher owns the descriptor from here on, so a failed addTree below closes it through
    // the destructor.
    std::unique_ptr<FolderWatcher> watcher(new FolderWatcher(fd, latency, std::move(onChange)));
    // A library folder reached through a link is watched where it really is: the watches never
    // follow links themselves.
    const QString resolved = QFileInfo(folder).canonicalFilePath();
    if (!watcher->addTree(resolved.isEmpty() ? QDir::cleanPath(QFileInfo(folder).absoluteFilePath()) : resolved))
        return nullptr;
    return watcher;
}

FolderWatcher::FolderWatcher(int fd, double latency, std::function<void()> onChange)
    : m_fd(fd)
    , m_onChange(std::move(onChange))
{
    m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &FolderWatcher::readEvents);
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    m_timer->setInterval(std::max(0, int(latency * 1000)));
    connect(m_timer, &QTimer::timeout, this, &FolderWatcher::latencyElapsed);
}

FolderWatcher::~FolderWatcher()
{
    // Tearing the notifier and timer down first guarantees no callback after this point.
    delete m_notifier;
    delete m_timer;
    if (m_fd >= 0)
        ::close(m_fd);
}

bool FolderWatcher::addTree(const QString &path)
{
    // Watched before it is listed: a subfolder made in between shows up as an event if the listing
    // misses it. If both find it, inotify returns the same descriptor again and the insert just
    // overwrites the entry.
    const int wd = inotify_add_watch(m_fd, QFile::encodeName(path).constData(), kMask);
    if (wd < 0)
        return false;
    m_paths.insert(wd, path);
    QDirIterator it(path, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks);
    while (it.hasNext())
        addTree(it.next());
    return true;
}

void FolderWatcher::readEvents()
{
    alignas(inotify_event) char buffer[16384];
    bool any = false;
    for (;;) {
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        for (ssize_t off = 0; off < n;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + off);
            // Events vary in size: the name that follows the struct takes `len` bytes, padding
            // included.
            off += ssize_t(sizeof(inotify_event) + event->len);
            any = true;
            if (event->mask & IN_IGNORED) {
                m_paths.remove(event->wd);
                continue;
            }
            // A folder that appears (made or moved in) gets watched, with everything already inside.
            if ((event->mask & IN_ISDIR) && (event->mask & (IN_CREATE | IN_MOVED_TO)) && event->len > 0) {
                const QString parent = m_paths.value(event->wd);
                if (!parent.isEmpty())
                    addTree(parent + '/' + QFile::decodeName(event->name));
            }
        }
    }
    if (any)
        deliverOrGather();
}

void FolderWatcher::deliverOrGather()
{
    if (m_timer->isActive()) {
        m_pending = true;
        return;
    }
    // Started before the callback, so the interval counts from the delivery. With a latency of
    // 0.5, changes at 0, 0.1 and 0.2 s give one call at 0 and one at 0.5 s.
    m_timer->start();
    if (m_onChange)
        m_onChange();
}

void FolderWatcher::latencyElapsed()
{
    // Nothing came in, so the timer stays stopped and the next change is delivered at once.
    if (!m_pending)
        return;
    m_pending = false;
    m_timer->start();
    if (m_onChange)
        m_onChange();
}
