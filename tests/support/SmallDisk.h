#pragma once

#include <QDir>
#include <QString>

#include <sys/mount.h>

// A tiny tmpfs mounted for one test, so that "No space left on device" comes from a real file
// system. Mounting needs privileges: `mounted()` is false where it is refused, and the test skips.
class SmallDisk
{
public:
    SmallDisk(const QString &path, int kilobytes) : m_path(path)
    {
        QDir().mkpath(path);
        const QByteArray options = "size=" + QByteArray::number(kilobytes) + "k";
        m_mounted = ::mount("tmpfs", QFile::encodeName(path).constData(), "tmpfs", 0, options.constData()) == 0;
    }
    ~SmallDisk()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_path).constData(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    bool mounted() const { return m_mounted; }

private:
    QString m_path;
    bool m_mounted = false;
};
