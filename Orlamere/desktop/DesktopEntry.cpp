/*
 * Writes and removes the files that make the application show up on a freedesktop desktop:
 * launcher, icon, share entry and, on request, a login entry. runFromArguments() picks install()
 * or remove() and turns the Result into an exit status. The entry texts come from templates in the
 * resources, where a marker gives way to the quoted program path. Both operations build their
 * paths from the same folder and file name members, so what one writes the other finds.
 */
#include "desktop/DesktopEntry.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTextStream>

#include "desktop/AppIcon.h"
#include "platform/FileIO.h"

namespace {

// The generic location is the one applications share, usually ~/.local/share; the application's
// own data location would add its name, and the desktop doesn't look there for entries.
QString dataHome()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

QString configHome()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

// Gives empty bytes when the path can't be opened.
QByteArray resource(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

QString DesktopEntry::applicationsFolder()
{
    return dataHome() + QStringLiteral("/applications");
}

QString DesktopEntry::autostartFolder()
{
    return configHome() + QStringLiteral("/autostart");
}

QString DesktopEntry::iconPath()
{
    return dataHome() + QStringLiteral("/icons/hicolor/scalable/apps/tobu.svg");
}

// By these rules /opt/a$b gets two backslashes before the dollar sign, a single backslash becomes
// four, and /opt/100% becomes /opt/100%%.
QString DesktopEntry::quotedExec(const QString &executable)
{
    // Inside double quotes the entry format reserves ", `, $ and \ (each escaped with a backslash),
    // and the Exec key then escapes every backslash once more; % is written %%.
    QString quoted;
    for (const QChar c : executable) {
        if (c == u'"' || c == u'`' || c == u'$')
            quoted += QStringLiteral("\\\\");
        else if (c == u'\\')
            quoted += QStringLiteral("\\\\\\");
        else if (c == u'%')
            quoted += u'%';
        // The character itself follows its prefix in each case, which is why the branch for a
        // backslash adds three and the one for % adds one.
        quoted += c;
    }
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString DesktopEntry::entryText(const QString &executable, bool atLogin)
{
    QString text = QString::fromUtf8(resource(QStringLiteral(":/app/tobu.desktop.in")));
    // The field code %U is added after quoting, since quotedExec() would double its % and the
    // desktop would no longer put the opened files there.
    const QString exec
        = quotedExec(executable) + (atLogin ? QStringLiteral(" -VellBackground") : QStringLiteral(" %U"));
    text.replace(QStringLiteral("@EXEC@"), exec);
    // These keys go at the very end, so the template has to finish with a line break and inside
    // the group they belong to.
    if (atLogin)
        text += QStringLiteral("NoDisplay=true\nX-GNOME-Autostart-enabled=true\n");
    return text;
}

QString DesktopEntry::shareEntryText(const QString &shareProgram)
{
    QString text = QString::fromUtf8(resource(QStringLiteral(":/app/tobu-share.desktop.in")));
    text.replace(QStringLiteral("@EXEC@"), quotedExec(shareProgram) + QStringLiteral(" %U"));
    return text;
}

// Looks beside the executable first: for /src/build/app/tobu that is /src/build/app/tobu-share,
// then /src/build/companion/tobu-share. The canonical path drops the .. and follows links; an
// empty answer means neither can be run.
QString DesktopEntry::shareProgram(const QString &executable)
{
    const QString folder = QFileInfo(executable).absolutePath();
    for (const QString &candidate :
         {folder + QStringLiteral("/tobu-share"), folder + QStringLiteral("/../companion/tobu-share")})
        if (QFileInfo(candidate).isExecutable())
            return QFileInfo(candidate).canonicalFilePath();
    return QString();
}

// Stops at the first failure and leaves in place what was written before it. Without atLogin an
// existing login entry isn't touched.
Result<void> DesktopEntry::install(const QString &executable, bool atLogin)
{
    const QByteArray icon = resource(AppIcon::resourcePath());
    // The folders come first, because a new user account may have none of them yet.
    for (const QString &folder : {applicationsFolder(), QFileInfo(iconPath()).absolutePath()}) {
        if (Result<void> made = FileIO::createDirectory(folder); !made.ok())
            return made;
    }
    if (Result<void> written = FileIO::writeData(icon, iconPath()); !written.ok())
        return written;
    const QString launcher = applicationsFolder() + QLatin1Char('/') + fileName;
    if (Result<void> written = FileIO::write(entryText(executable, false), launcher); !written.ok())
        return written;
    // The share program is optional: without it the entry is left out and the install still
    // succeeds.
    if (const QString share = shareProgram(executable); !share.isEmpty()) {
        if (Result<void> written
            = FileIO::write(shareEntryText(share), applicationsFolder() + QLatin1Char('/') + shareFileName);
            !written.ok())
            return written;
    }
    if (atLogin) {
        if (Result<void> made = FileIO::createDirectory(autostartFolder()); !made.ok())
            return made;
        if (Result<void> written
            = FileIO::write(entryText(executable, true), autostartFolder() + QLatin1Char('/') + fileName);
            !written.ok())
            return written;
    }
    // The launcher's list of types is read from a cache where the desktop keeps one.
    const QString update = QStandardPaths::findExecutable(QStringLiteral("update-desktop-database"));
    // The tool may be absent and its exit status isn't looked at, so the cache can't make an
    // install fail. execute() waits until it has finished.
    if (!update.isEmpty())
        QProcess::execute(update, {QStringLiteral("-q"), applicationsFolder()});
    return {};
}

// Files that aren't there are skipped, so a second call, or one after an install without a login
// entry, succeeds too. The first file that can't be removed ends the loop, and the folders stay.
Result<void> DesktopEntry::remove()
{
    for (const QString &path :
         {applicationsFolder() + QLatin1Char('/') + fileName, applicationsFolder() + QLatin1Char('/') + shareFileName,
          autostartFolder() + QLatin1Char('/') + fileName, iconPath()}) {
        if (QFileInfo::exists(path) && !QFile::remove(path))
            return Failure{QStringLiteral("Can\u2019t remove ") + path};
    }
    return {};
}

// Install is looked for first and wins if both options are given; --autostart counts only together
// with it. The status is 0 for success and 1 for a failure, which is also written to stderr.
int DesktopEntry::runFromArguments(const QStringList &arguments, const QString &executable)
{
    QTextStream err(stderr);
    if (arguments.contains(QStringLiteral("--install-desktop-entry"))) {
        const Result<void> done = install(executable, arguments.contains(QStringLiteral("--autostart")));
        if (!done.ok()) {
            err << "Orlamere: the desktop entry couldn't be written: " << done.error() << Qt::endl;
            return 1;
        }
        return 0;
    }
    if (arguments.contains(QStringLiteral("--remove-desktop-entry"))) {
        const Result<void> done = remove();
        if (!done.ok()) {
            err << "Orlamere: " << done.error() << Qt::endl;
            return 1;
        }
        return 0;
    }
    return -1;
}
