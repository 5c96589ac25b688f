/*
 * Gives agent tests a real library folder and short ways to call the agent interface on it. SetUp
 * gives the change log a fresh database, writes the files, opens the folder and waits for it to
 * load, and only then hands the store to the agents and sets the folders' access. Requests go
 * through call straight to AgentAPI::handle, without a socket or a connection; error and result
 * wrap it and also check which kind of reply came back. A subclass changes the library by
 * overriding writeLibrary, which runs before the store exists.
 */
#pragma once

#include <QFile>
#include <QJsonDocument>
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "agents/api/AgentAPI.h"
#include "agents/base/AgentAccess.h"
#include "agents/base/AgentStore.h"
#include "agents/boards/AgentViews.h"
#include "agents/log/AgentLog.h"
#include "agents/log/AgentLogDatabase.h"
#include "store/NoteStore.h"

inline void PrintTo(const QJsonObject &o, std::ostream *os)
{
    *os << QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString();
}
// QJsonDocument holds only an object or an array, so a bare value is printed inside an array:
// "done" shows as ["done"].
inline void PrintTo(const QJsonValue &v, std::ostream *os)
{
    *os << QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact).toStdString();
}

// A folder library that agents work in, with a change log of its own.
class AgentLibraryTest : public ::testing::Test
{
protected:
    // A library of its own per test, so tests can also share one process.
    QString root = VellTest::homeRoot() + "/Library-" + QUuid::createUuid().toString(QUuid::Id128);
    std::unique_ptr<NoteStore> store;

    virtual void writeLibrary()
    {
        write("Plan.md", "# Plan\n\n- [ ] top task\n");
        write("Work/Plan.md", "# Plan\nwork plan BUDGET\n");
        write("Home/Plan.md", "# Plan\nhome\n");
        write("Work/Ideas.md", "# Ideas\n");
        write("Home/Ideas.md", "# Ideas\n");
        write("Work/2024-05-02.md", "# Standup\n- [ ] a\n- [x] b\n- [ ] c @today\n");
        write("Work/Sub/Deep.md", "# Deep\n");
        // The folder's name begins with "Work", so a filter that compared plain prefixes would
        // wrongly take this note for one in Work.
        write("Workshop/Tools.md", "# Tools\nplan\n");
        write("Secret.md", "\U0001F512 Secret\n\nvell-locked:v1:AAAA\n");
        write("Private/Diary.md", "# Diary\n");
        write("ReadOnly/Spec.md", "# Spec\n");
        write("Suggest/Draft.md", "# Draft\nfirst\n");
    }

    void SetUp() override
    {
        AgentLog::useDatabase(std::make_shared<AgentLogDatabase>(
            VellTest::homeRoot() + "/changes-" + QUuid::createUuid().toString(QUuid::Id128) + ".sqlite"));
        writeLibrary();
        store = std::make_unique<NoteStore>(VellTest::homeRoot() + "/iso");
        store->openFolder(root);
        // Notes arrive after openFolder has returned, and byPath would find none before that.
        ASSERT_TRUE(VellTest::waitFor([&] { return !store->isLoading(); }));
        AgentStore::set(store.get());
        AgentAccess::set(AgentAccess::Level::hidden, "Private");
        AgentAccess::set(AgentAccess::Level::read, "ReadOnly");
        AgentAccess::set(AgentAccess::Level::suggest, "Suggest");
    }

    void TearDown() override
    {
        // The agents hold a plain pointer to the store, which is destroyed with the fixture after
        // TearDown, so it is cleared while the store still exists.
        AgentStore::set(nullptr);
        AgentAPI::setContext(nullptr);
    }

    void write(const QString &relative, const QString &text)
    {
        VellTest::writeFile(root + "/" + relative, text.toUtf8());
    }

    // The path is the agents' form, without ".md". A missing note fails the test but doesn't stop
    // it.
    Note byPath(const QString &path)
    {
        for (const Note &n : store->notes())
            if (AgentAPI::notePath(n) == path)
                return n;
        ADD_FAILURE() << "no note " << path.toStdString();
        return Note();
    }
    QString text(const QString &path) { return store->note(byPath(path).id())->loadText(false).value_or("?"); }

    // The view files as they are now listed, after what was written straight into the folder.
    void settleViews()
    {
        AgentViews::refresh();
        ASSERT_TRUE(VellTest::waitFor([] { return AgentViews::isCurrent(); }));
    }

    QJsonObject call(const QString &method, const QJsonObject &params = {}, const QJsonObject &extra = {})
    {
        QJsonObject request = extra;
        // Inserted after extra was copied, so method and params win over the same keys there.
        request.insert("method", method);
        request.insert("params", params);
        return AgentAPI::handle(request, std::nullopt);
    }
    QString error(const QString &method, const QJsonObject &params = {})
    {
        const QJsonObject reply = call(method, params);
        EXPECT_FALSE(reply.contains("result")) << method.toStdString();
        return reply.value("error").toString();
    }
    QJsonValue result(const QString &method, const QJsonObject &params = {})
    {
        const QJsonObject reply = call(method, params);
        EXPECT_FALSE(reply.contains("error")) << reply.value("error").toString().toStdString();
        return reply.value("result");
    }
};
