#include "platform/FileIO.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstring>

namespace {
QString describe(const QString &action, const QString &path, const QString &reason)
{
    return QStringLiteral("Couldn't %1 “%2”: %3").arg(action, QFileInfo(path).fileName(), reason);
}

bool exists(const QString &path)
{
    // A dangling link exists for our purposes: moving onto it would replace it.
    return QFileInfo(path).exists() || QFileInfo(path).isSymLink();
}

Result<void> copyTree(const QString &from, const QString &to)
{
    QFileInfo info(from);
    if (info.isDir() && !info.isSymLink()) {
        if (!QDir().mkdir(to))
            return Result<void>::failure(describe("create", to, "the folder could not be made"));
        const QDir dir(from);
        for (const QString &name :
             dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
            auto r = copyTree(dir.filePath(name), QDir(to).filePath(name));
            if (!r)
                return r;
        }
        return {};
    }
    if (!QFile::copy(from, to))
        return Result<void>::failure(describe("copy", from, QStringLiteral("the copy failed")));
    return {};
}
} // namespace

Result<void> FileIO::move(const QString &from, const QString &to)
{
    if (!exists(from))
        return Result<void>::failure(describe("move", from, "it doesn't exist"));
    if (exists(to))
        return Result<void>::failure(
            describe("move", from, QStringLiteral("“%1” already exists").arg(QFileInfo(to).fileName())));
    QFileInfo info(from);
    if (info.isDir() && !info.isSymLink()) {
        if (!QDir().rename(from, to))
            return Result<void>::failure(describe("move", from, QString::fromLocal8Bit(std::strerror(errno))));
        return {};
    }
    QFile file(from);
    if (!file.rename(to))
        return Result<void>::failure(describe("move", from, file.errorString()));
    return {};
}

Result<void> FileIO::copy(const QString &from, const QString &to)
{
    if (!exists(from))
        return Result<void>::failure(describe("copy", from, "it doesn't exist"));
    if (exists(to))
        return Result<void>::failure(
            describe("copy", from, QStringLiteral("“%1” already exists").arg(QFileInfo(to).fileName())));
    return copyTree(from, to);
}

Result<void> FileIO::trash(const QString &path)
{
    QString error;
    QFile file(path);
    if (!file.moveToTrash())
        return Result<void>::failure(describe("move to the Trash", path, file.errorString()));
    return {};
}

Result<void> FileIO::remove(const QString &path)
{
    QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return Result<void>::failure(describe("delete", path, "it doesn't exist"));
    if (info.isDir() && !info.isSymLink()) {
        if (!QDir(path).removeRecursively())
            return Result<void>::failure(describe("delete", path, "some of its contents could not be removed"));
        return {};
    }
    QFile file(path);
    if (!file.remove())
        return Result<void>::failure(describe("delete", path, file.errorString()));
    return {};
}

Result<void> FileIO::createDirectory(const QString &path)
{
    if (QFileInfo(path).isDir())
        return {};
    if (!QDir().mkpath(path))
        return Result<void>::failure(describe("create", path, "the folder could not be made"));
    return {};
}

Result<void> FileIO::write(const QString &text, const QString &path)
{
    return writeData(text.toUtf8(), path);
}

Result<void> FileIO::writeData(const QByteArray &bytes, const QString &path,
                               QFileDevice::Permissions newFilePermissions)
{
    const bool existed = QFileInfo::exists(path);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return Result<void>::failure(describe("save", path, file.errorString()));
    if (!existed)
        file.setPermissions(newFilePermissions);
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return Result<void>::failure(describe("save", path, file.errorString()));
    }
    if (!file.commit())
        return Result<void>::failure(describe("save", path, file.errorString()));
    return {};
}

QFileDevice::Permissions FileIO::defaultPermissions()
{
    return QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
}

QFileDevice::Permissions FileIO::privatePermissions()
{
    return QFileDevice::ReadOwner | QFileDevice::WriteOwner;
}
