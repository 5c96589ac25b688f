#pragma once

#include <QString>
#include <QStringList>

#include "platform/Result.h"

// The application's place on the desktop: a launcher entry with its icon and the Markdown types,
// so it shows among the applications and opens .md files, and, when asked, an entry that starts it
// in the background at login. Written into the user's own data and config folders.
class DesktopEntry
{
public:
    static QString applicationsFolder(); // $XDG_DATA_HOME/applications
    static QString autostartFolder(); // $XDG_CONFIG_HOME/autostart
    static QString iconPath(); // the scalable icon in the user's hicolor theme
    static inline const QString fileName = QStringLiteral("tobu.desktop");
    // The entry that file managers and browsers offer for sharing: pages and files go to the
    // shared inbox through the share program beside the application.
    static inline const QString shareFileName = QStringLiteral("tobu-share.desktop");
    static QString shareEntryText(const QString &shareProgram);
    // The share program: beside the executable once installed, in the companion's folder in a build.
    static QString shareProgram(const QString &executable);

    // The entry's text for an executable: the launcher's opens the files and links it is given;
    // the login entry starts in the background.
    static QString entryText(const QString &executable, bool atLogin);
    // An Exec value quoted by the desktop entry rules, so any path survives.
    static QString quotedExec(const QString &executable);

    static Result<void> install(const QString &executable, bool atLogin);
    static Result<void> remove();

    // The command-line forms: "--install-desktop-entry [--autostart]" and "--remove-desktop-entry".
    // Answers the exit status, or -1 when the arguments ask for neither.
    static int runFromArguments(const QStringList &arguments, const QString &executable);
};
