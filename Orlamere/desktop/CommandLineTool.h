#pragma once

#include <QString>

class QWidget;

// Makes the command-line companion callable as "tobu" by a link in the user's own bin folder
// (~/.local/bin): no administrator rights and no shell. A link is made only where the name is
// free or already a link of ours; a file or a link the user made is never replaced.
class CommandLineTool
{
public:
    // The companion beside the application's executable (an installed copy), else the one the
    // build made beside it.
    static QString helperToolPath();
    static QString defaultBinFolder();

    enum class Outcome { installed, alreadyInstalled, noCompanion, foreignFile, failed };
    struct Result
    {
        Outcome outcome = Outcome::failed;
        QString error; // the system's words when a file operation failed
    };
    static Result install(const QString &companion, const QString &binFolder);
    // The older name "vell", kept working as a link where it is free or points into a copy of ours.
    static void repointLegacyAlias(const QString &companion, const QString &binFolder);
    // A link target that is a companion of ours, in any copy of the application (moved or gone).
    static bool isOurCompanion(const QString &target);

    // The command that registers the companion with Claude Code.
    static QString registrationCommand(const QString &binFolder);
    // The success alert's informative text.
    static QString installedText(const QString &binFolder, bool binFolderOnPath);

    // The menu action: installs and tells the user how it went.
    static void installCommandLineTool(QWidget *parent = nullptr);
};
