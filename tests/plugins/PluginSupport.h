#pragma once

#include <QDir>
#include <QJsonDocument>

#include "../agents/AgentSupport.h"
#include "TestSupport.h"
#include "agents/api/AgentAPI.h"
#include "agents/records/AgentEvents.h"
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

    // Until the plug-ins did all they were given: their starts, commands and events. Their helpers
    // are processes, slower to start under the sanitizers.
    void settle()
    {
        EXPECT_TRUE(VellTest::waitFor([&] { return !host->busy(); }, std::chrono::seconds(60)));
    }
    // Loads the Plugins folder and lets the main scripts run.
    void load()
    {
        host->loadAll();
        settle();
    }
    // Runs a script's command, for a note or none, to its end.
    void run(const QString &plugin, const QString &command, const std::optional<QUuid> &note = std::nullopt)
    {
        host->run({plugin, command, QString()}, note);
        settle();
    }
    // The host's answers, waited for.
    Result<PluginUI::Board> board(const PluginUI::PageRef &ref)
    {
        std::optional<Result<PluginUI::Board>> got;
        host->board(ref, &receiver, [&](const Result<PluginUI::Board> &b) { got = b; });
        EXPECT_TRUE(VellTest::waitFor([&] { return got.has_value(); }, std::chrono::seconds(60)));
        return got.value_or(Result<PluginUI::Board>::failure("no answer"));
    }
    std::optional<QString> move(const PluginUI::Board::Card &card, const QString &column, const PluginUI::PageRef &ref)
    {
        std::optional<std::optional<QString>> got;
        host->move(card, column, ref, &receiver, [&](const std::optional<QString> &problem) { got = problem; });
        EXPECT_TRUE(VellTest::waitFor([&] { return got.has_value(); }, std::chrono::seconds(60)));
        return got.value_or(QString("no answer"));
    }
    // A badge once the plug-in answered: the first ask only starts it.
    std::optional<QString> badge(const PluginUI::SidebarItem &item)
    {
        (void)host->badge(item);
        settle();
        return host->badge(item);
    }

    void setEnabled(const QString &id, bool on)
    {
        host->setEnabled(id, on);
        settle();
    }

    QObject receiver; // where the host's answers come
};
