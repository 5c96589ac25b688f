// An agent writing into the note the user is typing in, through the real socket and the real
// main window: its lines land whole between the user's lines, and the user's words stay whole.
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <atomic>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include "StoreWindow.h"
#include "agents/api/AgentBridge.h"
#include "agents/base/AgentStore.h"
#include "editor/MarkdownTextView.h"

namespace {

// Appends a numbered line to the note every `every`, over its own connection, until stopped.
class AppendingAgent
{
public:
    AppendingAgent(const QString &socket, std::chrono::milliseconds every)
    {
        m_thread = std::thread([this, path = QFile::encodeName(socket), every] {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            memcpy(address.sun_path, path.constData(), size_t(path.size()));
            if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0) {
                ::close(fd);
                m_done = true;
                return;
            }
            for (int n = 1; !m_stop; ++n) {
                const QByteArray request = R"({"id":)" + QByteArray::number(n)
                    + R"(,"method":"append","agent":"Codex","params":{"note":"Typing","text":"agent line )"
                    + QByteArray::number(n) + R"("}})" + '\n';
                if (::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) != request.size())
                    break;
                QByteArray reply;
                char c = 0;
                while (::read(fd, &c, 1) == 1 && c != '\n')
                    reply += c;
                if (!reply.contains("\"result\""))
                    m_failures.push_back(reply.toStdString());
                m_sent = n;
                std::this_thread::sleep_for(every);
            }
            ::close(fd);
            m_done = true;
        });
    }
    ~AppendingAgent() { stop(); }
    // The lines it appended, once it has stopped. A request may be in flight, and its answer
    // needs this (the main) thread, so events keep running until the agent has let go.
    int stop()
    {
        m_stop = true;
        while (m_thread.joinable() && !m_done)
            QTest::qWait(5);
        if (m_thread.joinable())
            m_thread.join();
        return m_sent;
    }
    const std::vector<std::string> &failures() const { return m_failures; }

private:
    std::atomic<bool> m_stop = false;
    std::atomic<bool> m_done = false;
    std::atomic<int> m_sent = 0;
    std::vector<std::string> m_failures;
    std::thread m_thread;
};

} // namespace

TEST(AgentTyping, AnAgentsLinesLandBetweenTheWordsTheUserTypes)
{
    const QString root = testFolder();
    VellTest::writeFile(root + "/Typing.md", "# Typing\n\n");
    StoreWindow w;
    w.openFolder(root);
    w.show();
    AgentStore::set(&w.store);
    const auto restore = qScopeGuard([] { AgentStore::set(nullptr); });
    QTemporaryDir socketDir(VellTest::homeRoot() + "/sock-XXXXXX");
    AgentBridge::Server server(socketDir.path() + "/agent.sock");
    ASSERT_TRUE(server.start());

    const QUuid id = w.store.noteTitled("Typing")->id();
    w.view->setSelection(id);
    w.settle();
    w.send("focusEditor");
    MarkdownTextView *editor = KeyLayer::focusedEditor();
    ASSERT_TRUE(editor);
    QTextCursor end = editor->textCursor();
    end.movePosition(QTextCursor::End);
    editor->setTextCursor(end);

    // 40 words at the end of the note, a line of eight at a time, typed at a steady pace while
    // the agent appends a line every 100 ms (so appends meet the caret at the end of a word, in
    // its middle and at the start of an empty line).
    QStringList words;
    int sent = 0;
    std::vector<std::string> failures;
    {
        AppendingAgent agent(server.path(), std::chrono::milliseconds(100));
        for (int i = 1; i <= 40; ++i) {
            words << QStringLiteral("typed%1").arg(i, 2, 10, QLatin1Char('0'));
            const QString key = words.last() + (i % 8 == 0 ? QStringLiteral("\n") : QStringLiteral(" "));
            for (const QChar c : key) {
                if (c == u'\n')
                    QTest::keyClick(w.window.windowHandle(), Qt::Key_Return);
                else
                    QTest::keyClick(w.window.windowHandle(), c.toLatin1());
                QTest::qWait(8);
            }
        }
        sent = agent.stop();
        failures = agent.failures();
    }
    w.settle();
    EXPECT_TRUE(failures.empty()) << failures.front();
    ASSERT_GE(sent, 10) << "the agent kept pace with the typing";

    const QString shown = editor->toPlainText();
    EXPECT_EQ(shown, textOf(w.store, id));
    QStringList typed;
    QList<int> agentLines;
    for (const QString &line : shown.split(u'\n')) {
        static const QRegularExpression agentLine(QStringLiteral("^agent line (\\d+)$"));
        if (const QRegularExpressionMatch m = agentLine.match(line); m.hasMatch())
            agentLines << m.captured(1).toInt();
        else if (line != QLatin1String("# Typing"))
            typed += line.split(u' ', Qt::SkipEmptyParts);
    }
    EXPECT_EQ(typed, words) << shown.toStdString();
    QList<int> expected;
    for (int n = 1; n <= sent; ++n)
        expected << n;
    EXPECT_EQ(agentLines, expected) << shown.toStdString();
}
