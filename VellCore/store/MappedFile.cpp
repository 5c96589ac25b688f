/*
 * Maps a non-empty file whole and falls back to reading it. The view lies in the mapping or in
 * m_read, so it mustn't outlive the object; it stays empty when the file can't be opened.
 */
#include "store/MappedFile.h"

#include <limits>

MappedFile::MappedFile(const QString &path) : m_file(path)
{
    if (!m_file.open(QIODevice::ReadOnly))
        return;
    const qint64 size = m_file.size();
    if (size > 0 && size < std::numeric_limits<qsizetype>::max()) {
        if (const uchar *mapped = m_file.map(0, size)) {
            m_bytes = QByteArrayView(reinterpret_cast<const char *>(mapped), qsizetype(size));
            return;
        }
    }
    m_read = m_file.readAll();
    m_bytes = m_read;
}
