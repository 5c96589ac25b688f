#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QString>

// A file's bytes for one read: mapped when the system allows (its pages come in large runs,
// nothing is copied, and nothing is left on the heap after), else read.
class MappedFile
{
public:
    explicit MappedFile(const QString &path);
    bool isOpen() const { return m_file.isOpen(); }
    QByteArrayView bytes() const { return m_bytes; }
    // The open file's descriptor, for its identity.
    int handle() const { return m_file.handle(); }

private:
    QFile m_file;
    QByteArray m_read;
    QByteArrayView m_bytes;
};
