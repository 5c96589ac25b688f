#include "desktop/OutsidePath.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

OutsidePath::Kind OutsidePath::kind(const QString &path)
{
    if (path.isEmpty() || !QFileInfo(path).isAbsolute())
        return Kind::missing;
    // stat follows links: a link to a note opens the note, a dangling one names nothing.
    struct stat info
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return Kind::missing;
    if (S_ISDIR(info.st_mode))
        return Kind::folder;
    if (S_ISREG(info.st_mode))
        return Kind::file;
    return Kind::other;
}
