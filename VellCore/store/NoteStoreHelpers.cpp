// Small rules of the store that need no state: to-do ticking, tag appending, sidebar membership.
#include "notes/Article.h"
#include "store/NoteStore.h"

#include <QRegularExpression>

#include "notes/TagParser.h"
#include "notes/TaskMarkers.h"
#include "platform/Calendar.h"
#include "platform/Clock.h"
#include "platform/TextTrim.h"

// The line counts from 0. Gives nullopt when it is out of range or isn't a to-do, otherwise the
// whole text with that one line changed and whether the to-do was completed.
std::optional<std::pair<QString, bool>> NoteStore::toggledTask(const QString &text, int line)
{
    static const QRegularExpression open(QStringLiteral("^([ \\t]*[-*+] \\[) \\]"),
                                         QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression done(QStringLiteral("^([ \\t]*[-*+] \\[)[xX]\\]"),
                                         QRegularExpression::UseUnicodePropertiesOption);
    QStringList lines = text.split('\n');
    if (line < 0 || line >= lines.size())
        return std::nullopt;
    QString &l = lines[line];
    bool completed;
    if (const QRegularExpressionMatch m = open.match(l); m.hasMatch()) {
        // A repeating to-do isn't closed: it comes back open at its next occurrence.
        if (std::optional<QString> rolled = TaskMarkers::advanceRecurring(l, Clock::now()))
            l = *rolled;
        else
            l.replace(0, m.capturedLength(), m.captured(1) + QStringLiteral("x]"));
        // Also true for a repeating to-do that was rolled forward, though its box is still open in
        // the text.
        completed = true;
    } else if (const QRegularExpressionMatch m = done.match(l); m.hasMatch()) {
        l.replace(0, m.capturedLength(), m.captured(1) + QStringLiteral(" ]"));
        completed = false;
    } else {
        return std::nullopt;
    }
    return std::make_pair(lines.join('\n'), completed);
}

// Adds to the first line made up of tags alone, or failing that puts the tag in a paragraph of its
// own at the end.
QString NoteStore::appendingTag(const QString &tag, const QString &text)
{
    const QString literal = TagParser::literal(tag);
    QStringList lines = text.split('\n');
    for (QString &line : lines) {
        const QString t = trimmedBlanks(line);
        // "# " and "##" open headings, not tags.
        if (!t.startsWith('#') || t.startsWith(QStringLiteral("# ")) || t.startsWith(QStringLiteral("##")))
            continue;
        QString rest = t;
        // The match ranges refer to t, so t stays untouched while the tags are taken out of the
        // copy. Anything left besides blanks means the line is prose that happens to start with a
        // tag.
        for (const TagParser::Match &match : TagParser::matches(t))
            rest.replace(t.mid(match.range.location, match.range.length), QString());
        if (!rest.trimmed().isEmpty())
            continue;
        line = t + ' ' + literal;
        return lines.join('\n');
    }
    QString base = text;
    // Dropping all trailing line breaks leaves exactly one blank line before the tag, however many
    // the text ended with.
    while (base.endsWith('\n'))
        base.chop(1);
    return base + QStringLiteral("\n\n") + literal + '\n';
}

bool NoteStore::matches(const Note &note, const SidebarItem &item)
{
    const bool active = note.isActive();
    switch (item.kind()) {
    case SidebarItem::tag: {
        if (!active)
            return false;
        const QString &name = item.text();
        // The slash lets "work" cover "work/home" but not "workshop".
        const QString prefix = name + '/';
        return std::any_of(note.tags().cbegin(), note.tags().cend(),
                           [&](const QString &t) { return t == name || t.startsWith(prefix); });
    }
    case SidebarItem::folder: {
        if (!active)
            return false;
        const QString &path = item.text();
        // The empty path stands for the library folder and takes in all active notes; other
        // folders include their subfolders.
        return path.isEmpty() || note.folderPath() == path || note.folderPath().startsWith(path + '/');
    }
    case SidebarItem::notes:
    case SidebarItem::recent: return active;
    case SidebarItem::untagged: return active && note.tags().isEmpty();
    case SidebarItem::todo: return active && note.hasOpenTodos();
    case SidebarItem::today: return active && Calendar::isToday(note.modified());
    case SidebarItem::reading: return active && Article::isArticle(note);
    // A note both archived and trashed is listed in the trash alone.
    case SidebarItem::archive: return note.archived() && !note.trashed();
    case SidebarItem::trash: return note.trashed();
    }
    return false;
}
