/*
 * Finds which agent setups exist on this machine and gathers them, with the companion's path and
 * the texts to install, into one Locations. Candidates come from fixed places under the home
 * folder and from environment variables; for most of them being on disk decides. The setups
 * themselves are only looked at, but fetching the templates may write to the cache folder.
 */
#include "HarnessMigration.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>

#include "agents/harness/AgentSkill.h"
#include "agents/harness/HarnessManifests.h"

namespace HarnessMigration {

namespace {

// A dangling link is something too: the harness put it there.
bool exists(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

bool isExecutableFile(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

std::optional<QString> value(const QHash<QString, QString> &env, const char *key)
{
    const QString v = env.value(QString::fromLatin1(key));
    if (v.isEmpty())
        return std::nullopt;
    // A relative value counts from the current folder, so the result is absolute whatever was
    // configured.
    return QDir::cleanPath(QDir::current().absoluteFilePath(v));
}

QString under(const QString &home, const QString &relative)
{
    return QDir::cleanPath(home + QLatin1Char('/') + relative);
}

} // namespace

QString appTool()
{
    return appTool(QCoreApplication::applicationDirPath());
}

QString appTool(const QString &applicationFolder)
{
    // The order matters: a companion beside the application wins over one in the build tree.
    for (const QString &candidate : {applicationFolder + QStringLiteral("/tobu"),
                                     QDir::cleanPath(applicationFolder + QStringLiteral("/../companion/tobu"))}) {
        if (isExecutableFile(candidate))
            return candidate;
    }
    return applicationFolder + QStringLiteral("/vell");
}

QHash<QString, QString> processEnvironment()
{
    QHash<QString, QString> out;
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString &key : env.keys())
        out.insert(key, env.value(key));
    return out;
}

Locations locations(const std::optional<QString> &home, const QHash<QString, QString> &env)
{
    Locations l;
    l.home = QDir::cleanPath(home.value_or(QDir::homePath()));
    l.tool = appTool();

    QStringList claude = {under(l.home, QStringLiteral(".claude"))};
    if (const auto configured = value(env, "CLAUDE_CONFIG_DIR"))
        claude.append(*configured);
    // Further accounts live in ".claude-<name>" beside the first; the listing's own order.
    const QStringList entries = QDir(l.home).entryList({QStringLiteral(".claude-*")},
                                                       QDir::AllEntries | QDir::Hidden | QDir::System, QDir::Unsorted);
    for (const QString &name : entries)
        claude.append(under(l.home, name));
    for (const QString &dir : std::as_const(claude)) {
        // A missing folder still counts when ".claude.json" lies beside it: for
        // "/home/ann/.claude" that is "/home/ann/.claude.json".
        if (exists(dir) || exists(QFileInfo(dir).absolutePath() + QStringLiteral("/.claude.json")))
            l.claudeDirs.append(dir);
    }

    for (const auto &[fallback, key, list] :
         {std::tuple{QStringLiteral(".codex"), "CODEX_HOME", &l.codexDirs},
          std::tuple{QStringLiteral(".config/opencode"), "OPENCODE_CONFIG_DIR", &l.opencodeDirs}}) {
        QStringList candidates = {under(l.home, fallback)};
        // The configured folder joins the default one instead of replacing it, so setups in both
        // places are found.
        if (const auto configured = value(env, key))
            candidates.append(*configured);
        for (const QString &dir : std::as_const(candidates)) {
            if (exists(dir))
                list->append(dir);
        }
    }

    // Claude Desktop keeps its configuration in the user's configuration folder on Linux.
    const QString desktop = under(l.home, QStringLiteral(".config/Claude"));
    if (exists(desktop + QStringLiteral("/claude_desktop_config.json")))
        l.claudeDesktopDir = desktop;

    // Only one agent home is taken, the first candidate with an "agent" in it: the configured one,
    // then ".tobu", then ".quorl".
    QStringList agentHomes;
    if (const QString configured = env.value(QStringLiteral("TOBU_HOME")); !configured.isEmpty())
        agentHomes.append(configured);
    agentHomes << QStringLiteral("~/.tobu") << QStringLiteral("~/.quorl");
    for (const QString &candidate : std::as_const(agentHomes)) {
        // Cutting two characters drops "~/", so "~/.quorl" becomes ".quorl" below the given home,
        // which need not be the process's own.
        const QString folder = candidate.startsWith(QLatin1Char('~'))
            ? under(l.home, candidate.mid(2))
            : QDir::cleanPath(QDir::current().absoluteFilePath(candidate));
        if (exists(folder + QStringLiteral("/agent"))) {
            l.agentHome = folder;
            break;
        }
    }

    l.skill = AgentSkill::text();
    // Without templates both scripts stay unset, and the run then removes old scripts without
    // writing new ones.
    if (const auto templates = HarnessManifests::bundledFolder()) {
        l.opencodePlugin = AgentSkill::read(*templates + QStringLiteral("/opencode/tobu-plugin.js"));
        l.vellExtension = AgentSkill::read(*templates + QStringLiteral("/vell/tobu-extension.js"));
    }
    return l;
}

} // namespace HarnessMigration
