#pragma once

#include <QDir>
#include <QJsonDocument>

#include "../agents/AgentSupport.h"
#include "TestSupport.h"
#include "agents/AgentAPI.h"
#include "agents/AgentEvents.h"
#include "formats/PluginManifest.h"
#include "platform/Defaults.h"
#include "plugins/PluginHost.h"

// A library agents work in, and a Plugins folder of the test's own with a host scanning it.
class PluginTest : public AgentLibraryTest
{
protected:
    QString plugins = VellTest::homeRoot() + "/Plugins-" + QUuid::createUuid().toString(QUuid::Id128);
    std::unique_ptr<PluginHost> host;

    void SetUp() override
    {
        AgentLibraryTest::SetUp();
        AgentEvents::resetForTesting();
        host = std::make_unique<PluginHost>();
        host->setScanFolder(plugins);
    }
    void TearDown() override
    {
        host.reset();
        PluginHost::setInApplication(false);
        AgentEvents::resetForTesting();
        AgentLibraryTest::TearDown();
    }

    // A plug-in folder with its manifest (as JSON text) and main script.
    void add(const QString &folder, const QString &manifest, const QString &script = QString(),
             const QString &scriptName = "main.js")
    {
        VellTest::writeFile(plugins + "/" + folder + "/manifest.json", manifest.toUtf8());
        if (!script.isNull())
            VellTest::writeFile(plugins + "/" + folder + "/" + scriptName, script.toUtf8());
    }
    // A plug-in of that id, named after it, with the permissions given and the script.
    void addPlugin(const QString &id, const QString &script, const QStringList &permissions = {"notes.write"})
    {
        add(id, manifest(id, permissions), script);
    }
    static QString manifest(const QString &id, const QStringList &permissions)
    {
        QJsonObject o{{"id", id}, {"name", id + " Plugin"}, {"version", "1"}};
        o.insert("permissions", QJsonArray::fromStringList(permissions));
        return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
    }
    PluginHost::Plugin record(const QString &id)
    {
        const std::optional<PluginHost::Plugin> p = host->plugin(id);
        EXPECT_TRUE(p.has_value()) << id.toStdString();
        return p.value_or(PluginHost::Plugin());
    }
    QStringList log(const QString &id) { return record(id).log; }
    // Runs a script's command, for a note or none.
    void run(const QString &plugin, const QString &command, const std::optional<QUuid> &note = std::nullopt)
    {
        host->run({plugin, command, QString()}, note);
    }
};
