/*
 * Turns a relative path in a plug-in's folder into a real one and copies folder trees. A path that
 * inside refuses comes back without a reason, so the caller words the failure itself, while
 * copyTree hands the first error up.
 */
#include "plugins/PluginFiles.h"

#include <QDir>
#include <QFileInfo>

#include "platform/FileIO.h"
#include "platform/InsidePath.h"
#include "platform/ReadTextFile.h"

std::optional<QString> PluginFiles::inside(const QString &folder, const QString &relative)
{
    const Result<InsidePath> path = InsidePath::parse(relative);
    const Result<QString> place = path ? path->placeIn(folder) : Result<QString>::failure(path.error());
    if (!place)
        return std::nullopt;
    // canonicalFilePath resolves links and is empty when nothing exists there, so a missing file
    // ends as nullopt too.
    const QString real = QFileInfo(*place).canonicalFilePath();
    if (real.isEmpty())
        return std::nullopt;
    return real;
}

QString PluginFiles::examplesFolder()
{
    return QStringLiteral(":/ExamplePlugins");
}

Result<void> PluginFiles::copyTree(const QString &from, const QString &to)
{
    const QFileInfo info(from);
    if (info.isDir()) {
        if (Result<void> made = FileIO::createDirectory(to); !made)
            return made;
        // The first failure ends the walk; what was copied before it stays.
        for (const QString &name : QDir(from).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
            if (Result<void> copied = copyTree(from + QLatin1Char('/') + name, to + QLatin1Char('/') + name); !copied)
                return copied;
        return Result<void>::success();
    }
    QFile file(from);
    if (!file.open(QIODevice::ReadOnly))
        return Result<void>::failure(file.errorString());
    return FileIO::writeData(file.readAll(), to);
}
