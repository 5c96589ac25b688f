#pragma once

#include <QFile>
#include <QList>

#include <future>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "TestSupport.h"

// A client of the socket: blocking reads and writes on its own thread, while the test's main
// thread keeps its event loop turning to answer.
class SocketClient
{
public:
    explicit SocketClient(const QString &path)
    {
        m_fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray file = QFile::encodeName(path);
        memcpy(address.sun_path, file.constData(), size_t(file.size()));
        m_connected = ::connect(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0;
    }
    ~SocketClient() { ::close(m_fd); }

    bool connected() const { return m_connected; }
    void send(const QByteArray &bytes)
    {
        for (qsizetype done = 0; done < bytes.size();) {
            const ssize_t n = ::send(m_fd, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
            if (n <= 0)
                return; // the server closed; what it said is still there to read
            done += n;
        }
    }
    void closeWrite() { ::shutdown(m_fd, SHUT_WR); }

    // The next `count` lines, or fewer when the server closes first.
    QList<QByteArray> lines(int count)
    {
        auto reading = std::async(std::launch::async, [this, count] {
            QList<QByteArray> out;
            char c;
            QByteArray line;
            while (out.size() < count && ::read(m_fd, &c, 1) == 1) {
                if (c == '\n')
                    out.append(std::exchange(line, {}));
                else
                    line += c;
            }
            return out;
        });
        VellTest::waitFor([&] { return reading.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                          std::chrono::seconds(20));
        return reading.get();
    }
    QByteArray ask(const QByteArray &line)
    {
        send(line + '\n');
        const QList<QByteArray> got = lines(1);
        return got.isEmpty() ? QByteArray() : got.first();
    }

private:
    int m_fd = -1;
    bool m_connected = false;
};
