/*
 * Links the companion program into a bin folder under the name tobu and tells the user how that
 * went. installCommandLineTool() finds the companion, passes it to install() and turns the Outcome
 * into a message box; the other methods show nothing themselves. install() looks at what stands at
 * the link's path before placeLink() replaces it, so a file, or a link that isOurCompanion()
 * doesn't recognise, is left alone.
 */
#include "desktop/CommandLineTool.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QUuid>

#include "ui/HomePath.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString toolName = QStringLiteral("tobu");
const QString aliasName = QStringLiteral("vell");

// Both tests follow links, so a link to a program counts, while a folder with its execute bit set
// does not.
bool isExecutableFile(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

// Reads errno, so it has to run right after the call that failed, before another can change it.
QString systemError()
{
    return QString::fromLocal8Bit(strerror(errno));
}

enum class Found { nothing, link, other };

// lstat() looks at the link itself, so one whose target is gone still counts as a link and can be
// replaced. target is written only when the link's text could be read and otherwise stays as the
// caller passed it.
Found lookAt(const QString &path, QString *target)
{
    struct stat info
    {
    };
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return Found::nothing;
    if (!S_ISLNK(info.st_mode))
        return Found::other;
    // The link's own text, not the absolute path QFile::symLinkTarget would make of it.
    char buffer[4096];
    // readlink() adds no terminating zero, so its result n is what marks the end of the text.
    const ssize_t n = ::readlink(QFile::encodeName(path).constData(), buffer, sizeof(buffer) - 1);
    if (n >= 0)
        *target = QFile::decodeName(QByteArray(buffer, int(n)));
    return Found::link;
}

// Puts the link in place in one step: a new link beside it, renamed over the old one. Only called
// where the path is free or holds a link of ours.
bool placeLink(const QString &companion, const QString &path, QString *error)
{
    // For ~/.local/bin/tobu this makes a hidden name such as ~/.local/bin/.tobu-1a2b3c4d. The same
    // folder keeps rename() within one file system, which it needs, and the random part avoids a
    // clash with a leftover.
    const QString temporary = QFileInfo(path).absolutePath() + QStringLiteral("/.") + QFileInfo(path).fileName()
        + QLatin1Char('-') + QUuid::createUuid().toString(QUuid::Id128).left(8);
    if (::symlink(QFile::encodeName(companion).constData(), QFile::encodeName(temporary).constData()) != 0) {
        *error = systemError();
        return false;
    }
    // rename() replaces an old link itself, not what it points to, and leaves no moment without a
    // tobu. The error is read before unlink(), which could change errno.
    if (::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) != 0) {
        *error = systemError();
        ::unlink(QFile::encodeName(temporary).constData());
        return false;
    }
    return true;
}

} // namespace

// The fallback isn't checked here, as install() does that and answers noCompanion. From
// /src/build/app it is /src/build/companion/tobu, with the .. already resolved in the text.
QString CommandLineTool::helperToolPath()
{
    const QString here = QCoreApplication::applicationDirPath();
    const QString installed = here + QLatin1Char('/') + toolName;
    if (isExecutableFile(installed))
        return installed;
    return QDir::cleanPath(here + QStringLiteral("/../companion/") + toolName);
}

QString CommandLineTool::defaultBinFolder()
{
    return QDir::homePath() + QStringLiteral("/.local/bin");
}

// Looks only at the end of the text, so the target needn't exist: /old/place/companion/tobu
// matches and /usr/bin/tobu does not. The leading slash makes whole folder names count, so
// /mycompanion/tobu fails.
bool CommandLineTool::isOurCompanion(const QString &target)
{
    static const QStringList places = {QStringLiteral("/companion/tobu"), QStringLiteral("/lib/tobu/tobu"),
                                       QStringLiteral("/Helpers/tobu"), QStringLiteral("/Helpers/vell")};
    for (const QString &place : places) {
        if (target.endsWith(place))
            return true;
    }
    return false;
}

CommandLineTool::Result CommandLineTool::install(const QString &companion, const QString &binFolder)
{
    if (!isExecutableFile(companion))
        return {Outcome::noCompanion, {}};
    // mkpath() also succeeds when the folder is already there.
    if (!QDir().mkpath(binFolder))
        return {Outcome::failed, QStringLiteral("Can\u2019t make the folder ") + binFolder + QLatin1Char('.')};
    const QString link = binFolder + QLatin1Char('/') + toolName;
    QString target;
    switch (lookAt(link, &target)) {
    case Found::other: return {Outcome::foreignFile, {}};
    case Found::link:
        // Compares the link's text as stored, without resolving it. If it says /old/companion/tobu
        // and the companion is /new/companion/tobu, the two differ but the link is ours, so it
        // goes on to be replaced.
        if (target == companion)
            return {Outcome::alreadyInstalled, {}};
        if (!isOurCompanion(target))
            return {Outcome::foreignFile, {}};
        break;
    case Found::nothing: break;
    }
    QString error;
    if (!placeLink(companion, link, &error))
        return {Outcome::failed, error};
    // Reached only once the main link is in place, and whatever happens to the alias, the outcome
    // stays installed.
    repointLegacyAlias(companion, binFolder);
    return {Outcome::installed, {}};
}

// Reports nothing, unlike install(): a file, a link that isn't ours or one that is already right
// is simply left as it is.
void CommandLineTool::repointLegacyAlias(const QString &companion, const QString &binFolder)
{
    const QString alias = binFolder + QLatin1Char('/') + aliasName;
    QString target;
    QString ignored;
    switch (lookAt(alias, &target)) {
    case Found::nothing: placeLink(companion, alias, &ignored); break;
    case Found::other: break;
    case Found::link:
        if (target != companion && isOurCompanion(target))
            placeLink(companion, alias, &ignored);
        break;
    }
}

// Names the link by its folder, so the command works whether or not that folder is on PATH.
QString CommandLineTool::registrationCommand(const QString &binFolder)
{
    return QStringLiteral("claude mcp add --scope user tobu -- ") + binFolder + QStringLiteral("/tobu mcp");
}

QString CommandLineTool::installedText(const QString &binFolder, bool binFolderOnPath)
{
    QString text = QStringLiteral("Try \u201ctobu todos\u201d in a terminal. \u201cvell\u201d works too, as an alias, "
                                  "for this release.\n\nTo let Claude Code use your notes and to-dos, run this once "
                                  "in a terminal:\n")
        + registrationCommand(binFolder)
        + QStringLiteral("\n\nAgents never see locked notes, and edits are refused if a note changed since the agent "
                         "read it.");
    if (!binFolderOnPath)
        text += QStringLiteral("\n\n") + homeAbbreviated(binFolder)
            + QStringLiteral(" isn\u2019t on your PATH yet: add it in your shell\u2019s startup file to type "
                             "\u201ctobu\u201d alone.");
    return text;
}

void CommandLineTool::installCommandLineTool(QWidget *parent)
{
    const QString binFolder = defaultBinFolder();
    const Result result = install(helperToolPath(), binFolder);
    // Without a parent the box belongs to the active window, and if there is none it stands alone.
    QMessageBox box(parent ? parent : QApplication::activeWindow());
    box.setWindowTitle(QStringLiteral("Tobu"));
    // Each failure shows its own box and returns, so the code after the switch serves both kinds
    // of success.
    switch (result.outcome) {
    case Outcome::noCompanion:
        box.setIcon(QMessageBox::Warning);
        box.setText(QStringLiteral("This copy of Tobu doesn't include the command-line tool."));
        box.setInformativeText(QStringLiteral("Build it with \u201cmake\u201d."));
        box.exec();
        return;
    case Outcome::foreignFile:
        box.setIcon(QMessageBox::Warning);
        box.setText(QStringLiteral("There's already a different \u201ctobu\u201d in ") + homeAbbreviated(binFolder)
                    + QLatin1Char('.'));
        box.setInformativeText(QStringLiteral("Remove or rename it, then try again."));
        box.exec();
        return;
    case Outcome::failed:
        box.setIcon(QMessageBox::Warning);
        box.setText(QStringLiteral("Couldn't install the command-line tool."));
        box.setInformativeText(result.error);
        box.exec();
        return;
    case Outcome::installed:
    case Outcome::alreadyInstalled: break;
    }
    // Entries are compared whole, so a PATH that holds only a subfolder of binFolder doesn't
    // count.
    const bool onPath = qEnvironmentVariable("PATH").split(QLatin1Char(':')).contains(binFolder);
    box.setText(QStringLiteral("The tobu command is installed"));
    box.setInformativeText(installedText(binFolder, onPath));
    QPushButton *copy = box.addButton(QStringLiteral("Copy Command"), QMessageBox::ActionRole);
    box.addButton(QStringLiteral("Done"), QMessageBox::AcceptRole);
    box.exec();
    // Either button closes the box, so the copying happens afterwards, while box still owns the
    // button compared here.
    if (box.clickedButton() == copy)
        QGuiApplication::clipboard()->setText(registrationCommand(binFolder));
}
