#pragma once

#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <cstdlib>
#include <sys/stat.h>

#include "platform/Result.h"

// A relative path inside the folder it is taken in: the one form in which every boundary that
// takes a path from outside (agents, plug-ins and their views, synced records and mirrored files,
// attachments) accepts one. Header only: the web modules, which don't link the core, check their
// paths with it too.
//
// Parsing refuses what could name a place outside the folder or mean another place elsewhere: an
// absolute path, a ".." part, a backslash (another system's separator), a control character, a
// part longer than a file name may be or a path longer than one may be. "." and empty parts say
// nothing and are dropped. On disk, placeIn() also refuses a path a link on the way leads out of
// the folder by.
class InsidePath
{
public:
    static constexpr qsizetype maxPartBytes = 255;
    static constexpr qsizetype maxBytes = 4096;

    static Result<InsidePath> parse(const QString &text)
    {
        const auto refuse = [&text](const char *why) {
            return Result<InsidePath>::failure(QStringLiteral("“%1” %2").arg(text, QLatin1String(why)));
        };
        if (text.startsWith(u'/'))
            return refuse("is not a path inside the folder");
        if (text.toUtf8().size() > maxBytes)
            return refuse("is too long for a path");
        for (const QChar c : text) {
            if (c.unicode() < 0x20 || c.unicode() == 0x7f)
                return refuse("holds a control character");
            if (c == u'\\')
                return refuse("holds a backslash");
        }
        QStringList parts;
        for (const QString &part : text.split(u'/')) {
            if (part.isEmpty() || part == QLatin1String("."))
                continue;
            if (part == QLatin1String(".."))
                return refuse("leads out of the folder");
            if (part.toUtf8().size() > maxPartBytes)
                return refuse("has a part too long for a file name");
            parts.append(part);
        }
        if (parts.isEmpty())
            return refuse("names no place inside the folder");
        return InsidePath(parts.join(u'/'));
    }
    // Whether the text is a path already in the form parse() gives: what a stored path that
    // identifies a file (a synced record's, a mirrored file's) must be.
    static bool isNormal(const QString &text)
    {
        const Result<InsidePath> path = parse(text);
        return path && path->text() == text;
    }

    const QString &text() const { return m_text; }
    QStringList parts() const { return m_text.split(u'/'); }

    // Where the path lies inside `root`: `root` + "/" + the path, when what of it exists, links
    // followed, lies below the real `root`. A link on the way that leads out of it (or back to
    // it, or nowhere) is refused; what doesn't exist yet is no link and may be made.
    Result<QString> placeIn(const QString &root) const
    {
        const std::optional<QByteArray> top = realPath(root);
        if (!top)
            return Result<QString>::failure(QStringLiteral("The folder “%1” can’t be found.").arg(root));
        const QStringList all = parts();
        for (qsizetype n = all.size(); n >= 1; --n) {
            const QString at = root + u'/' + all.mid(0, n).join(u'/');
            struct stat st;
            if (::lstat(QFile::encodeName(at).constData(), &st) != 0)
                continue; // not there yet
            const std::optional<QByteArray> real = realPath(at);
            const QByteArray below = top->endsWith('/') ? *top : *top + '/';
            if (!real || !real->startsWith(below))
                return Result<QString>::failure(QStringLiteral("“%1” leads out of the folder.").arg(m_text));
            break;
        }
        return root + u'/' + m_text;
    }
    // The real path of the regular file the path names inside `root`.
    Result<QString> fileIn(const QString &root) const
    {
        const Result<QString> place = placeIn(root);
        if (!place)
            return place;
        const QFileInfo info(*place);
        if (!info.isFile())
            return Result<QString>::failure(QStringLiteral("There is no file “%1”.").arg(m_text));
        return info.canonicalFilePath();
    }

private:
    explicit InsidePath(QString text) : m_text(std::move(text)) { }
    static std::optional<QByteArray> realPath(const QString &path)
    {
        char *real = ::realpath(QFile::encodeName(path).constData(), nullptr);
        if (!real)
            return std::nullopt;
        QByteArray out(real);
        std::free(real);
        return out;
    }

    QString m_text;
};
