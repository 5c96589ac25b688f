/*
 * Lets tests run real plug-ins through the shared host. addPlugin writes a manifest and a script
 * to disk, load has the host read the folder and waits until it is idle, and the menu helpers turn
 * a QMenu into strings that are easy to compare. The host and PluginUIState belong to the whole
 * process, so TearDown must undo what a test did to them before the base class cleans up.
 */
#pragma once

#include <QMenu>

#include "../agents/AgentSupport.h"
#include "agents/records/AgentEvents.h"
#include "platform/Defaults.h"
#include "plugins/PluginHost.h"
#include "plugins/PluginUIState.h"

// The shared plug-in host scanning a Plugins folder of the test's own, in a library agents work in.
class PluginWindowsTest : public AgentLibraryTest
{
protected:
    QString plugins = VellTest::homeRoot() + "/Plugins-" + QUuid::createUuid().toString(QUuid::Id128);
    PluginHost &host = PluginHost::shared();

    void SetUp() override
    {
        AgentLibraryTest::SetUp();
        host.setScanFolder(plugins);
    }
    void TearDown() override
    {
        // The host outlives the test: without another folder and a reload it would keep this
        // test's plug-ins.
        host.setScanFolder(VellTest::homeRoot() + "/NoPlugins");
        host.loadAll();
        PluginUIState::shared().setPage(std::nullopt);
        AgentLibraryTest::TearDown();
    }
    void addPlugin(const QString &id, const QString &script, const QJsonObject &extra = {})
    {
        QJsonObject m{{"id", id}, {"name", id + " Plugin"}, {"version", "1.2"}};
        m.insert("permissions", QJsonArray{"notes.write"});
        // Extra keys go in last and replace the defaults, so passing "permissions" drops
        // notes.write.
        for (auto it = extra.begin(); it != extra.end(); ++it)
            m.insert(it.key(), it.value());
        VellTest::writeFile(plugins + "/" + id + "/manifest.json", QJsonDocument(m).toJson());
        VellTest::writeFile(plugins + "/" + id + "/main.js", script.toUtf8());
    }
    static QStringList titles(const QMenu &menu)
    {
        QStringList out;
        // A bare separator reads "---", a titled one "## Title", a submenu "> Title".
        for (QAction *a : menu.actions())
            out.append(a->isSeparator() ? (a->text().isEmpty() ? "---" : "## " + a->text())
                                        : (a->menu() ? "> " + a->text() : a->text()));
        return out;
    }
    static QAction *action(const QMenu &menu, const QString &title)
    {
        for (QAction *a : menu.actions())
            if (a->text() == title)
                return a;
        // The test fails but goes on, so callers must expect null.
        ADD_FAILURE() << "no item " << title.toStdString();
        return nullptr;
    }
    QStringList log(const QString &id) { return host.plugin(id).value_or(PluginHost::Plugin()).log; }
    // Until the plug-ins did what they were given (their helpers are processes of their own).
    void settle()
    {
        EXPECT_TRUE(VellTest::waitFor([&] { return !host.busy(); }, std::chrono::seconds(60)));
    }
    void load()
    {
        host.loadAll();
        settle();
    }
};
