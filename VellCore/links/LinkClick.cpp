/*
 * Turns the value of a clicked link into one action for the window to carry out; nothing is opened
 * here. decide tries the readings in a fixed order: a note title, then a file path, then a web or
 * mail address. A path is compared with the library's notes before the disk is looked at, and
 * isSafeToOpen then chooses between opening a file and showing it.
 */
#include "links/LinkClick.h"

#include <QFileInfo>

#include "notes/LinkPath.h"
#include "notes/NoteLink.h"

namespace {

LinkClick make(LinkClick::Action action)
{
    LinkClick click;
    click.action = action;
    return click;
}

} // namespace

bool LinkClick::isSafeToOpen(const QString &path)
{
    const QFileInfo info(path);
    // Folders are passed first because they usually carry the execute bit, which the next test
    // would reject.
    if (info.isDir())
        return true;
    if (!info.isFile() || info.isExecutable())
        return false;
    const QString name = info.fileName().toLower();
    return !name.endsWith(QLatin1String(".desktop")) && !name.endsWith(QLatin1String(".appimage"));
}

bool LinkClick::isAllowedAddress(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    // A mailto address has no host; its recipient is the path, so a bare "mailto:" is turned down.
    if (scheme == QLatin1String("mailto"))
        return !url.path().isEmpty();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

LinkClick LinkClick::decide(const QVariant &link, const std::optional<QString> &noteFile, const QList<Note> &notes)
{
    if (const std::optional<QString> title = NoteLink::title(link)) {
        LinkClick click = make(Action::openNoteTitled);
        click.title = *title;
        return click;
    }
    std::optional<QString> resolved;
    QUrl address;
    if (link.metaType() == QMetaType::fromType<QUrl>()) {
        address = link.toUrl();
        resolved = address.scheme().isEmpty() ? LinkPath::resolve(address.toString(), noteFile)
                                              : LinkPath::resolve(address, noteFile);
    } else if (link.metaType() == QMetaType::fromType<QString>()) {
        address = QUrl(link.toString());
        resolved = address.isLocalFile() ? LinkPath::resolve(address, noteFile)
                                         : LinkPath::resolve(link.toString(), noteFile);
    }
    // Web addresses get this far only because LinkPath::resolve gives no path for them. A value
    // that is neither a URL nor a text leaves both variables empty and ends in refuse.
    if (!resolved) {
        // Not a file: web and mail addresses go to the desktop; every other kind is refused.
        if (isAllowedAddress(address)) {
            LinkClick click = make(Action::openAddress);
            click.url = address;
            return click;
        }
        return make(Action::refuse);
    }
    const QString path = LinkPath::standardize(*resolved);
    // This runs before the existence test, so a note is selected even if its path isn't on disk.
    // The first match in list order wins.
    for (const Note &n : notes) {
        if (n.fileURL() && LinkPath::standardize(*n.fileURL()) == path) {
            LinkClick click = make(Action::selectNote);
            click.id = n.id();
            return click;
        }
    }
    const QFileInfo info(path);
    // exists() follows links, so a dangling symbolic link needs the second test; not being a
    // regular file, it is then revealed, not opened.
    if (!info.exists() && !info.isSymLink())
        return make(Action::refuse);
    LinkClick click = make(isSafeToOpen(path) ? Action::openFile : Action::revealFile);
    click.path = path;
    return click;
}
