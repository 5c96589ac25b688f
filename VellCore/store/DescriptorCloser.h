#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

class WorkerThread;
class Workers;

// Closes file descriptors the main thread lets go of on a thread of its own. Closing the last
// descriptor of a file that a save renamed another over frees that file's blocks, which on a busy
// disk holds the caller for up to half a second, and nothing waits for such a close. Every
// descriptor given is closed: at quit the thread closes what is left before it ends, and once it
// has ended (or off the main thread, where a wait holds up no one) the caller closes it itself.
class DescriptorCloser
{
public:
    // The process's closer, on the process's owner of background work.
    static DescriptorCloser &shared();

    explicit DescriptorCloser(Workers &owner);
    ~DescriptorCloser();
    DescriptorCloser(const DescriptorCloser &) = delete;
    DescriptorCloser &operator=(const DescriptorCloser &) = delete;

    // Closes `fd`, now or soon; it must not be used again.
    void close(int fd);
    // How many descriptors given are not closed yet.
    size_t pending() const;

private:
    void run();
    void stop();

    Workers &m_owner;
    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    std::vector<int> m_fds;
    size_t m_closing = 0; // taken from m_fds, being closed
    bool m_stopping = false;
    bool m_ended = false; // the thread closes nothing more: callers close their own
    std::once_flag m_start;
    // Last: it goes first, joined once asked to stop.
    std::unique_ptr<WorkerThread> m_thread;
};
