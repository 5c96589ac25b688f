#pragma once

#include <QDir>
#include <QString>

// A path as the user reads it: the home folder written "~".
inline QString homeAbbreviated(const QString &path)
{
    const QString home = QDir::homePath();
    if (path == home)
        return QStringLiteral("~");
    if (path.startsWith(home + QLatin1Char('/')))
        return QStringLiteral("~") + path.mid(home.size());
    return path;
}
