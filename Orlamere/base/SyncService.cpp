#include "base/SyncService.h"

#include <QDir>

#include "platform/Defaults.h"

namespace {
std::unique_ptr<SyncService> &installed()
{
    static std::unique_ptr<SyncService> service = std::make_unique<NoSyncService>();
    return service;
}
} // namespace

SyncService &SyncService::shared()
{
    return *installed();
}

void SyncService::install(std::unique_ptr<SyncService> service)
{
    // Destroys the service held before, so references from shared() and connections to its signals
    // don't outlive this call.
    installed() = std::move(service);
}

NoSyncService::NoSyncService()
{
    connect(&Defaults::standard(), &Defaults::changed, this, [this](const QString &key) {
        if (key == folderKey)
            emit changed();
    });
}

std::optional<QString> NoSyncService::notice() const
{
    return QStringLiteral("This build of Tobu has no sync service, so it can\u2019t sync.");
}

std::optional<QString> NoSyncService::mirroredFolder() const
{
    const QString path = Defaults::standard().stringValue(folderKey);
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

void NoSyncService::setMirroredFolder(const QString &folder)
{
    // Cleaned before comparing, so "/a/b/" and "/a/x/../b" both count as "/a/b" and don't store it
    // again.
    const QString clean = QDir::cleanPath(folder);
    if (mirroredFolder() == clean)
        return;
    Defaults::standard().setString(folderKey, clean);
}
