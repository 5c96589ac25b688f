#include "store/KnownFiles.h"

#include "store/LibraryPaths.h"

void KnownFiles::bind(const QString &path, const QUuid &id)
{
    // A scan gives a file the id bound to its path: a null id here would reach a note.
    Q_ASSERT(!path.isEmpty() && !id.isNull());
    m_ids.insert(path, id);
}

void KnownFiles::unbind(const QString &path)
{
    m_ids.remove(path);
}

void KnownFiles::saw(const QUuid &id, const QDateTime &modified, qint64 size)
{
    m_dates.insert(id, modified);
    if (size < 0)
        m_sizes.remove(id);
    else
        m_sizes.insert(id, size);
}

void KnownFiles::moved(const QString &from, const QString &to)
{
    QHash<QString, QUuid> ids;
    ids.reserve(m_ids.size());
    for (auto it = m_ids.cbegin(); it != m_ids.cend(); ++it)
        ids.insert(LibraryPaths::rewritten(it.key(), from, to).value_or(it.key()), it.value());
    m_ids = std::move(ids);
}

void KnownFiles::clear()
{
    m_ids.clear();
    m_dates.clear();
    m_sizes.clear();
    m_identities.clear();
    m_outside.clear();
}
