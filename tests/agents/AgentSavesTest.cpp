// What an agent is told was made is on disk; what can't be kept is an error reply with its reason,
// never a success and never a dialog inside the request.
#include "AgentSupport.h"
#include "SmallDisk.h"
#include "SocketClient.h"

#include <QDirIterator>
#include <QTemporaryDir>

#include <sys/mount.h>
#include <sys/stat.h>

#include "agents/api/AgentBridge.h"

using namespace std::chrono_literals;

namespace {

// The agents' library on a file system of its own, which a test can turn read-only (a share or a
// disk mounted so): writes then fail for every user, root too. Agents reach it through the socket.
class AgentSavesTest : public AgentLibraryTest
{
protected:
    std::unique_ptr<SmallDisk> disk;
    QTemporaryDir socketDir{VellTest::homeRoot() + "/sock-XXXXXX"};
    std::unique_ptr<AgentBridge::Server> server;
    std::unique_ptr<SocketClient> agent;
    QStringList presented; // what the store showed the user

    void writeLibrary() override
    {
        disk = std::make_unique<SmallDisk>(root, 4096);
        AgentLibraryTest::writeLibrary();
    }
    void SetUp() override
    {
        AgentLibraryTest::SetUp();
        store->setErrorPresenter([this](const QString &message) { presented << message; });
        server = std::make_unique<AgentBridge::Server>(socketDir.path() + "/agent.sock");
        ASSERT_TRUE(server->start());
        agent = std::make_unique<SocketClient>(server->path());
        ASSERT_TRUE(agent->connected());
    }
    void TearDown() override
    {
        agent.reset();
        server.reset();
        AgentLibraryTest::TearDown();
    }

    QJsonObject ask(const QString &method, const QJsonObject &params)
    {
        const QJsonObject request{{"id", 1}, {"method", method}, {"params", params}, {"agent", "Codex"}};
        return QJsonDocument::fromJson(agent->ask(QJsonDocument(request).toJson(QJsonDocument::Compact))).object();
    }
    QString file(const QString &relative) { return QString::fromUtf8(VellTest::readFile(root + "/" + relative)); }

    // False where this system lets the test neither mount a file system nor take write access away.
    bool makeReadOnly()
    {
        if (disk->mounted())
            return ::mount(nullptr, QFile::encodeName(root).constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
        if (geteuid() == 0)
            return false; // root writes whatever the modes say
        QDirIterator folders(root, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (folders.hasNext())
            ::chmod(QFile::encodeName(folders.next()).constData(), 0555);
        return ::chmod(QFile::encodeName(root).constData(), 0555) == 0;
    }
};

} // namespace

// Each write's reply comes once the note's file holds it, also when writes come faster than the
// pause a save waits for after typing.
TEST_F(AgentSavesTest, WhatAnAgentIsToldWasMadeIsOnDisk)
{
    struct Case
    {
        const char *method;
        QJsonObject params;
        QString file;
        QString holds;
    };
    const QList<Case> cases = {
        {"append", {{"note", "Plan"}, {"text", "- [ ] from the agent"}}, "Plan.md", "- [ ] from the agent\n"},
        {"replace", {{"note", "Work/Plan"}, {"old", "BUDGET"}, {"new", "budget"}}, "Work/Plan.md", "plan budget"},
        {"add_todo", {{"note", "Work/Ideas"}, {"text", "sketch"}}, "Work/Ideas.md", "- [ ] sketch"},
        {"complete_todo", {{"note", "Plan"}, {"todo", "top task"}}, "Plan.md", "- [x] top task"},
        {"set_todo_state",
         {{"note", "Work/Standup"}, {"todo", "a"}, {"state", "blocked"}, {"message", "which day?"}},
         "Work/2024-05-02.md",
         "@blocked(which day?)"},
        {"create_note", {{"title", "Fresh"}, {"folder", "Home"}, {"text", "new"}}, "Home/Fresh.md", "new\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.method);
        const QJsonObject reply = ask(c.method, c.params);
        ASSERT_TRUE(reply.contains("result")) << reply.value("error").toString().toStdString();
        EXPECT_TRUE(file(c.file).contains(c.holds)) << file(c.file).toStdString();
    }
    for (int n = 1; n <= 12; ++n) {
        const QString line = QStringLiteral("line %1").arg(n);
        ASSERT_TRUE(ask("append", {{"note", "Home/Ideas"}, {"text", line}}).contains("result"));
        ASSERT_TRUE(file("Home/Ideas.md").endsWith(line + '\n')) << n;
        VellTest::spin(100ms);
    }
    EXPECT_TRUE(presented.isEmpty());
}

// The built-in library is one file, written whole before the reply.
TEST_F(AgentSavesTest, TheBuiltInLibraryIsWrittenBeforeTheReply)
{
    QDir().mkpath(QFileInfo(store->libraryURL()).path());
    store->loadBuiltIn();
    store->create("# Built\n", QString());
    store->saveNow();
    const QJsonObject reply = ask("append", {{"note", "Built"}, {"text", "before the reply"}});
    ASSERT_TRUE(reply.contains("result")) << reply.value("error").toString().toStdString();
    EXPECT_TRUE(VellTest::readFile(store->libraryURL()).contains("# Built\\nbefore the reply\\n"));
}

TEST_F(AgentSavesTest, AWriteThatCantBeKeptIsAnErrorWithItsReasonAndStaysUnsaved)
{
    if (!makeReadOnly())
        GTEST_SKIP() << "this system lets the test neither mount a file system nor take write access away";
    const QString before = file("Plan.md");

    struct Case
    {
        const char *method;
        QJsonObject params;
        QString note;
        QString holds;
    };
    const QList<Case> cases = {
        {"append", {{"note", "Plan"}, {"text", "kept unsaved"}}, "Plan", "kept unsaved"},
        {"replace", {{"note", "Work/Plan"}, {"old", "BUDGET"}, {"new", "budget"}}, "Work/Plan", "budget"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.method);
        const QJsonObject reply = ask(c.method, c.params);
        EXPECT_FALSE(reply.contains("result"));
        const QString error = reply.value("error").toString();
        EXPECT_TRUE(error.startsWith("couldn't save \"Plan\" (Couldn't save \u201CPlan.md\u201D: "))
            << error.toStdString();
        EXPECT_TRUE(error.endsWith("); the change is in the note in Tobu but not on disk, so don't send it again"))
            << error.toStdString();
        // Kept in the note as any failed save keeps it, and written once the disk takes it.
        EXPECT_TRUE(text(c.note).contains(c.holds));
    }
    EXPECT_EQ(file("Plan.md"), before);
    EXPECT_EQ(store->unsavedNoteTitles(), QStringList({"Plan", "Plan"}));
    EXPECT_TRUE(store->hasUnsavedEdits());
    VellTest::spin(50ms);
    ASSERT_EQ(presented.size(), 2) << "the user hears once of each note left unsaved";
    EXPECT_TRUE(presented.first().startsWith("\u201CPlan\u201D couldn't be saved."));
}

// Inside a request nothing is shown to the user: what the agent asked for that can't be made is
// the agent's error alone, and a note left unsaved is told to the user after the reply. (A dialog
// opened inside the request would hold its reply until someone closed it.)
TEST_F(AgentSavesTest, NothingOfAnAgentsRequestOpensADialogInsideIt)
{
    if (!makeReadOnly())
        GTEST_SKIP() << "this system lets the test neither mount a file system nor take write access away";
    const QString folder = call("create_note", {{"title", "Idea"}, {"folder", "Brand/New"}}).value("error").toString();
    EXPECT_TRUE(folder.startsWith("couldn't make the folder \"Brand\" (Couldn't create \u201CBrand\u201D"))
        << folder.toStdString();
    const QString made = call("create_note", {{"title", "Idea"}, {"folder", "Work"}}).value("error").toString();
    EXPECT_TRUE(made.startsWith("couldn't save \"Idea\" in \"Work\" (Couldn't save \u201CUntitled.md\u201D: "))
        << made.toStdString();
    EXPECT_TRUE(made.endsWith("); nothing was created")) << made.toStdString();
    EXPECT_FALSE(store->noteTitled("Idea"));
    const QString todo = call("add_todo", {{"note", "Home/Ideas"}, {"text", "x"}}).value("error").toString();
    EXPECT_TRUE(todo.startsWith("couldn't save \"Ideas\" (")) << todo.toStdString();
    EXPECT_TRUE(presented.isEmpty()) << presented.join(" | ").toStdString();
    VellTest::spin(50ms);
    EXPECT_EQ(presented.size(), 1);
}
