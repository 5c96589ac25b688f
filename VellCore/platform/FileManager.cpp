/*
 * Turns local paths into file URIs and asks the desktop's file manager over D-Bus to show them,
 * without waiting for the answer. When the bus is not connected or the call ends in an error, the
 * same fallback opens the first path's folder and reports false; a reply without error reports
 * true.
 */
#include "FileManager.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

void FileManager::showItems(const QStringList &paths)
{
    showItems(paths, QDBusConnection::sessionBus(), {});
}

void FileManager::showItems(const QStringList &paths, const QDBusConnection &bus, std::function<void(bool)> done)
{
    if (paths.isEmpty())
        return;
    QStringList uris;
    for (const QString &path : paths)
        uris << QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
    const QString folder = QFileInfo(paths.first()).absolutePath();
    auto fallback = [folder, done] {
        // Opening a folder shows it; nothing is ever run this way.
        QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
        if (done)
            done(false);
    };
    if (!bus.isConnected()) {
        fallback();
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << uris << QString();
    // No answer within 5000 ms finishes the call with an error, so the fallback runs then too.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [watcher, fallback, done](QDBusPendingCallWatcher *) {
                         watcher->deleteLater();
                         if (watcher->isError())
                             fallback();
                         else if (done)
                             done(true);
                     });
}
