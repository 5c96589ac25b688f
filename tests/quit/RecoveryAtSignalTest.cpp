// A note whose save fails with unsaved text, then the termination signal: nobody can be asked, so
// the text goes to a recovery copy, and the next start names the copy, once.
#include <QDirIterator>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "QuitSupport.h"

using namespace QuitTest;

namespace {

// Reads what the process writes on its console until a line holds `text` or the time runs out.
bool waitForConsole(QProcess &process, QString &console, const QString &text, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!console.contains(text) && clock.elapsed() < timeoutMs && process.state() == QProcess::Running) {
        process.waitForReadyRead(100);
        console += QString::fromLocal8Bit(process.readAll());
    }
    return console.contains(text);
}

// Waits until the application answers on its agent socket with its library read.
bool waitUntilServing(const AppHome &home, int notes)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 30000) {
        const QJsonObject reply = ask(home.support() + "/agent.sock", {{"id", 1}, {"method", "ping"}});
        if (reply.value("result").toObject().value("notes").toInt() == notes)
            return true;
        QThread::msleep(100);
    }
    return false;
}

} // namespace

TEST(RecoveryAtSignal, TheUnsavedTextIsKeptAndTheNextStartNamesItOnce)
{
    const QString library = VellTest::homeRoot() + "/Small";
    VellTest::writeFile(library + "/Plan.md", "# Plan\nfirst\n");
    AppHome home("recovery-home", library);

    QProcess first;
    home.start(first);
    ASSERT_TRUE(first.waitForStarted(10000));
    ASSERT_TRUE(waitUntilServing(home, 1));
    // The folder goes away under the application: the agent's lines reach the note, and no save
    // can write them (the agent hears so; the note keeps them as unsaved text). It goes in one
    // step: removed file by file, a rescan between the file and the folder would rightly take
    // the deleted note out of the library before the agent asks.
    const QString away = library + " away";
    ASSERT_TRUE(QDir().rename(library, away));
    QDir(away).removeRecursively();
    const QJsonObject appended = ask(home.support() + "/agent.sock",
                                     {{"id", 2},
                                      {"method", "append"},
                                      {"agent", "test"},
                                      {"params", QJsonObject{{"note", "Plan"}, {"text", "kept words"}}}});
    ASSERT_TRUE(appended.value("error").toString().contains("not on disk"))
        << QJsonDocument(appended).toJson().toStdString();
    const Ended signalled = terminate(first);
    EXPECT_EQ(signalled.status, 0) << signalled.console.toStdString();
    EXPECT_TRUE(signalled.inTime) << signalled.ms;

    const QString recovered = home.support() + "/Recovered";
    const QStringList copies = QDir(recovered).entryList({"Plan *.md"}, QDir::Files);
    ASSERT_EQ(copies.size(), 1) << signalled.console.toStdString();
    const QString copy = recovered + "/" + copies.first();
    EXPECT_EQ(VellTest::readFile(copy), "# Plan\nfirst\nkept words\n");
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(copy).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    // The folder is back; the next start says where the text is, the one after says nothing.
    VellTest::writeFile(library + "/Plan.md", "# Plan\nfirst\n");
    for (const bool told : {true, false}) {
        SCOPED_TRACE(told ? "the first start after" : "the second start after");
        QProcess next;
        home.start(next);
        ASSERT_TRUE(next.waitForStarted(10000));
        ASSERT_TRUE(waitUntilServing(home, 1));
        QString console;
        EXPECT_EQ(waitForConsole(next, console, copy, told ? 10000 : 2000), told) << console.toStdString();
        const Ended ended = terminate(next);
        EXPECT_EQ(ended.status, 0) << ended.console.toStdString();
    }
    EXPECT_EQ(VellTest::readFile(library + "/Plan.md"), "# Plan\nfirst\n") << "the copy is never written back";
}
