#pragma once

#include <QDateTime>
#include <QString>
#include <memory>
#include <optional>

#include "platform/ReadTextFile.h"

// A note's file held open from the moment the store reads it. The descriptor keeps that very file:
// after a save renamed a new file over its name, another program that opened the old one a moment
// earlier still writes there, and only this descriptor still shows what it wrote. A read says
// whether the file held still while it was read, so that a file caught half written by another
// program is never taken for its content.
class HeldFile
{
public:
    // What the file system says of the file at one moment: any write changes its size or its
    // modification time. (Not its change time: renaming another file over it changes that too.)
    struct Stamp
    {
        quint64 device = 0;
        quint64 inode = 0;
        qint64 size = -1;
        qint64 modifiedNs = 0;

        bool operator==(const Stamp &) const = default;
        QDateTime modified() const;
    };

    struct Read
    {
        TextFile file;
        Stamp stamp;
        // Nothing changed the file while it was read: its size and times were the same before
        // and after, and the bytes read were all of it.
        bool steady = false;
    };

    // The regular file at `path`, links followed, opened without blocking; none when it can't be
    // opened or isn't a regular file of at most maxTextFileBytes.
    static std::shared_ptr<HeldFile> open(const QString &path);
    ~HeldFile();

    HeldFile(const HeldFile &) = delete;
    HeldFile &operator=(const HeldFile &) = delete;

    const QString &path() const { return m_path; }
    std::optional<Stamp> stamp() const;
    // The whole file from its start, read again at every call; none when reading fails or it grew
    // beyond the bound.
    std::optional<Read> read() const;
    // The first read that held still of a few tried at once (a file being written is usually done
    // in a moment), else the last one; none when it can't be read.
    std::optional<Read> steadyRead() const;

private:
    HeldFile(int fd, QString path, const Stamp &opened);

    int m_fd = -1;
    QString m_path;
    // The file as last seen, before the next read: a read that finds it the same after is whole.
    mutable Stamp m_last;
};
