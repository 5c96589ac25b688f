#pragma once

#include <QDateTime>
#include <QString>
#include <QUuid>

#include "notes/Note.h"

// A note of the given text, in a folder, as the store would list it.
inline Note noteWith(const QString &text, const QString &folder = QString())
{
    Note n(QUuid::createUuid(), text, QDateTime::currentDateTimeUtc());
    n.setFolderPath(folder);
    return n;
}
