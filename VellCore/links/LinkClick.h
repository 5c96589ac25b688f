#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <QVariant>
#include <optional>

#include "notes/Note.h"

// What a click on a link in a note does. Note text comes from outside (shared folders, agents,
// sync), so a link never starts a program: files open only when they are documents or folders,
// anything that could run is shown in the file manager instead, and addresses that are not files
// open only for the web and mail.
struct LinkClick
{
    enum class Action {
        openNoteTitled, // a note link: the window opens (or makes) the note with `title`
        selectNote, // a file of the library: the window shows note `id`
        openFile, // a document or folder: the desktop's default application opens `path`
        revealFile, // a program, launcher or other file that must not run: the file manager shows `path`
        openAddress, // an http, https or mailto address: the desktop opens `url`
        refuse, // a missing file, or an address of another kind: a beep
    };
    Action action = Action::refuse;
    QString title;
    QUuid id;
    QString path;
    QUrl url;

    // `link` is the link's value (a URL or a text); `noteFile` the shown note's own file, against
    // which relative paths resolve; `notes` the library's notes in the store's order.
    static LinkClick decide(const QVariant &link, const std::optional<QString> &noteFile, const QList<Note> &notes);
    // Whether an existing file may be handed to the desktop's opener: folders, and regular files
    // with no execute bit that are neither launchers (".desktop") nor AppImages.
    static bool isSafeToOpen(const QString &path);
    static bool isAllowedAddress(const QUrl &url);
};
