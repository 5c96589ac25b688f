#include "plugins/PluginFiles.h"

#include <QDir>
#include <QFileInfo>

#include "platform/FileIO.h"
#include "platform/ReadTextFile.h"

std::optional<QString> PluginFiles::inside(const QString &folder, const QString &relative)
{
    if (relative.isEmpty() || QDir::isAbsolutePath(relative))
        return std::nullopt;
    const QStringList parts = relative.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.contains(QStringLiteral("..")))
        return std::nullopt;
    const QString root = QFileInfo(folder).canonicalFilePath();
    const QString real = QFileInfo(folder + QLatin1Char('/') + relative).canonicalFilePath();
    if (root.isEmpty() || real.isEmpty() || !real.startsWith(root + QLatin1Char('/')))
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
