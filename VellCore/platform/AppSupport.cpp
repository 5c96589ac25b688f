/*
 * Resolves the data and cache folders and brings an earlier product's settings and notes over
 * once. directory() goes through migrateIfNeeded(), whose once-flag lets it start a single
 * takeOver() per process, and a flag kept in the settings stops later launches from copying again.
 * Values and notes already present win over the earlier ones.
 */
#include "platform/AppSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <mutex>

#include "platform/Defaults.h"
#include "platform/PrivateFolder.h"

namespace {
QString dataHome()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

QString ourFolder()
{
    return dataHome() + "/Orlamere";
}

// Made, or set back, private to the user at every start. A folder that isn't ours is left as it
// is: what must not run in it (the agent bridge) checks it again and says so.
void makePrivateFolder(const QString &path)
{
    (void)PrivateFolder::ensure(path);
}

bool neverCarried(const QString &key)
{
    static const QStringList excluded = {"syncLastSuccess", "settingsSyncSeeded", "favoritesSyncSeeded"};
    return excluded.contains(key) || key.startsWith("pins:/tmp") || key.startsWith("pins:/private/tmp");
}

std::once_flag g_once;
} // namespace

void AppSupport::takeOver(Defaults &defaults, const QString &folder, const QString &earlierSettings,
                          const QString &earlierLibrary)
{
    // Ahead of the early return, so the folder is ensured even when the take-over was done long
    // ago.
    makePrivateFolder(folder);
    if (defaults.boolValue(AppSupport::migratedKey, false))
        return;

    QFile settings(earlierSettings);
    if (settings.open(QIODevice::ReadOnly)) {
        // A file that doesn't parse to a JSON object gives an empty one here, and nothing is
        // carried.
        const QJsonObject earlier = QJsonDocument::fromJson(settings.readAll()).object();
        for (auto it = earlier.constBegin(); it != earlier.constEnd(); ++it) {
            if (defaults.contains(it.key()) || neverCarried(it.key()))
                continue;
            defaults.setValue(it.key(), it.value());
        }
    }

    const QString library = folder + "/notes.json";
    if (QFileInfo::exists(earlierLibrary) && !QFileInfo::exists(library))
        QFile::copy(earlierLibrary, library);

    // Set even when there was nothing to carry, so an earlier file that turns up later is ignored.
    defaults.setBool(AppSupport::migratedKey, true);
}

QString AppSupport::directory()
{
    migrateIfNeeded();
    return ourFolder();
}

void AppSupport::migrateIfNeeded()
{
    // Concurrent callers wait until the first has finished. takeOver() must not reach directory(),
    // as re-entering the same flag would deadlock.
    std::call_once(g_once,
                   [] { takeOver(Defaults::standard(), ourFolder(), earlierSettingsPath(), earlierLibraryPath()); });
}

QString AppSupport::cacheDirectory()
{
    const QString path = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + "/Orlamere";
    makePrivateFolder(path);
    return path;
}

QString AppSupport::earlierSettingsPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/Brask/settings.json";
}

QString AppSupport::earlierLibraryPath()
{
    return dataHome() + "/Brask/notes.json";
}
