/*
 * Derives a sidebar entry's title, icon name and key text from its kind, and defines when two
 * entries are equal. Fixed sections get constant titles, while tags and folders take theirs from
 * the stored text. Equality and hashing share canonical(), so two spellings of the same accented
 * name count as one entry in a hash container.
 */
#include "notes/SidebarItem.h"

namespace {
// Empty pieces are skipped, so "work/plans/" gives "plans"; a text without pieces, such as "/",
// comes back unchanged.
QString lastComponentOr(const QString &text)
{
    const QStringList pieces = text.split('/', Qt::SkipEmptyParts);
    return pieces.isEmpty() ? text : pieces.last();
}

QString canonical(const QString &text)
{
    return text.normalized(QString::NormalizationForm_C);
}
} // namespace

QString SidebarItem::title() const
{
    switch (m_kind) {
    case notes: return QStringLiteral("Notes");
    case untagged: return QStringLiteral("Untagged");
    case todo: return QStringLiteral("To-Dos");
    case today: return QStringLiteral("Today");
    case recent: return QStringLiteral("Recent");
    case reading: return QStringLiteral("Reading");
    case archive: return QStringLiteral("Archive");
    case trash: return QStringLiteral("Trash");
    case tag: return lastComponentOr(m_text);
    // An empty path shows the same title as the notes section, yet the two entries stay unequal
    // because their kinds differ.
    case folder: return m_text.isEmpty() ? QStringLiteral("Notes") : lastComponentOr(m_text);
    }
    return QString();
}

QString SidebarItem::icon() const
{
    switch (m_kind) {
    case notes: return QStringLiteral("note.text");
    case untagged: return QStringLiteral("tag.slash");
    case todo: return QStringLiteral("checklist");
    case today: return QStringLiteral("sun.max");
    case recent: return QStringLiteral("clock");
    case reading: return QStringLiteral("book");
    case archive: return QStringLiteral("archivebox");
    case trash: return QStringLiteral("trash");
    case tag: return QStringLiteral("number");
    case folder: return QStringLiteral("folder");
    }
    return QString();
}

bool SidebarItem::operator==(const SidebarItem &other) const
{
    if (m_kind != other.m_kind)
        return false;
    if (m_kind != tag && m_kind != folder)
        return true;
    // Identical texts are settled first, which spares normalizing both.
    return m_text == other.m_text || canonical(m_text) == canonical(other.m_text);
}

size_t qHash(const SidebarItem &item, size_t seed)
{
    // Must mirror operator==: equal items need equal hashes, so fixed sections leave the text out
    // and the others hash its canonical form.
    if (item.kind() != SidebarItem::tag && item.kind() != SidebarItem::folder)
        return qHashMulti(seed, int(item.kind()));
    return qHashMulti(seed, int(item.kind()), canonical(item.text()));
}

QString SidebarItem::kindName(Kind kind)
{
    switch (kind) {
    case notes: return QStringLiteral("notes");
    case untagged: return QStringLiteral("untagged");
    case todo: return QStringLiteral("todo");
    case today: return QStringLiteral("today");
    case recent: return QStringLiteral("recent");
    case reading: return QStringLiteral("reading");
    case archive: return QStringLiteral("archive");
    case trash: return QStringLiteral("trash");
    case tag: return QStringLiteral("tag");
    case folder: return QStringLiteral("folder");
    }
    return QString();
}
