#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

// A folder of the synced library that is shared with other people: the fields the sidebar reads.
struct SidebarSharedFolder
{
    QString zone; // the shared folder's key
    QString mount; // its "/"-separated path inside the synced library
    QString title;
    bool isOwner = false; // the user shares it (false: the user joined it)
    QString permission; // "readOnly", or anything else for read and write
    QStringList participantNames;
    QDateTime modifiedAt;

    bool operator==(const SidebarSharedFolder &o) const = default;
};
