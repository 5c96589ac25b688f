#pragma once

#include <QHashFunctions>
#include <QString>

// One entry of a library's sidebar: a fixed section, a tag or a folder.
class SidebarItem
{
public:
    enum Kind { notes, untagged, todo, today, recent, reading, archive, trash, tag, folder };

    SidebarItem(Kind kind = notes) : m_kind(kind) { }
    static SidebarItem makeTag(const QString &name) { return SidebarItem(tag, name); }
    static SidebarItem makeFolder(const QString &path) { return SidebarItem(folder, path); }

    Kind kind() const { return m_kind; }
    // The tag's name or the folder's path; empty for the fixed sections.
    const QString &text() const { return m_text; }
    bool isTag() const { return m_kind == tag; }
    bool isFolder() const { return m_kind == folder; }

    QString title() const;
    QString icon() const;
    // The case's own name ("notes", "tag", "folder"…), for keys that must stay stable.
    static QString kindName(Kind kind);

    // Same case and, for tags and folders, canonically equivalent texts (letter case matters).
    bool operator==(const SidebarItem &other) const;
    bool operator!=(const SidebarItem &other) const { return !(*this == other); }

private:
    SidebarItem(Kind kind, const QString &text) : m_kind(kind), m_text(text) { }

    Kind m_kind;
    QString m_text;
};

size_t qHash(const SidebarItem &item, size_t seed = 0);
