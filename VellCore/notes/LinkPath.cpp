/*
 * Writes the path from a folder to a file as a relative link, and turns link targets back into
 * file paths. For writing, both paths are split into cleaned components and the shared leading
 * ones are dropped. For reading, web, mail and anchor targets are refused, the fragment is cut,
 * escapes are decoded, and the rest is taken from the root, a home folder or the linking file's
 * folder. Each path that resolve() returns has gone through standardize(), so different spellings
 * of one path compare equal.
 */
#include "notes/LinkPath.h"

#include <QDir>
#include <QStringConverter>
#include <QTextBoundaryFinder>

#include <pwd.h>

namespace {
// The root is kept as a component of its own: "/a/b" gives "/", "a" and "b".
QStringList components(const QString &path)
{
    const QString clean = LinkPath::standardize(path);
    QStringList parts;
    if (clean.startsWith('/'))
        parts << QStringLiteral("/");
    parts += clean.split('/', Qt::SkipEmptyParts);
    return parts;
}

int hexDigit(QChar c)
{
    if (c >= '0' && c <= '9')
        return c.unicode() - '0';
    if (c >= 'a' && c <= 'f')
        return c.unicode() - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c.unicode() - 'A' + 10;
    return -1;
}

// Percent-decoding that refuses, rather than guesses, when the text isn't a valid encoding.
std::optional<QString> percentDecoded(const QString &text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    // Works on bytes, since an escape stands for one byte and not for one character: "%C3%A9" is
    // two bytes that only together make "é".
    const QByteArray utf8 = text.toUtf8();
    for (int i = 0; i < utf8.size(); ++i) {
        if (utf8[i] != '%') {
            bytes.append(utf8[i]);
            continue;
        }
        // An escape needs two more bytes, so a text ending in "%" or "%4" is refused as a whole.
        if (i + 2 >= utf8.size())
            return std::nullopt;
        const int hi = hexDigit(QChar(utf8[i + 1])), lo = hexDigit(QChar(utf8[i + 2]));
        if (hi < 0 || lo < 0)
            return std::nullopt;
        bytes.append(char(hi * 16 + lo));
        i += 2;
    }
    auto decoder = QStringDecoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    // The conversion to QString is what runs the decoder, so hasError() has to be asked after it.
    // Escapes that are hex but no UTF-8, such as "%FF", fail here.
    QString out = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return out;
}

QString expandTilde(const QString &path)
{
    const int slash = path.indexOf('/');
    // "~user/x" splits into "user" and "/x"; "~/x" leaves the user empty, which means the current
    // user's home.
    const QString user = path.mid(1, slash < 0 ? -1 : slash - 1);
    const QString rest = slash < 0 ? QString() : path.mid(slash);
    if (user.isEmpty())
        return QDir::homePath() + rest;
    if (const passwd *pw = getpwnam(user.toLocal8Bit().constData()))
        return QString::fromLocal8Bit(pw->pw_dir) + rest;
    return path;
}
} // namespace

// Only a whole ".." component is dropped at the root, so the name in "/..x" stays. An empty path
// becomes "/".
QString LinkPath::standardize(const QString &path)
{
    QString clean = QDir::cleanPath(path);
    // Above the root there is nothing to walk up to: "/../x" is "/x", as the file system reads it.
    while (clean.startsWith(QLatin1String("/..")) && (clean.size() == 3 || clean[3] == u'/'))
        clean.remove(0, 3);
    return clean.isEmpty() ? QStringLiteral("/") : clean;
}

QString LinkPath::encode(const QString &path)
{
    QString out;
    out.reserve(path.size() + 8);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, path);
    int start = 0;
    while (start < path.size()) {
        int end = finder.toNextBoundary();
        if (end < 0)
            end = int(path.size());
        // Only a character that is a grapheme by itself is escaped; one joined with a combining
        // mark is copied as it is.
        if (end - start == 1) {
            switch (path[start].unicode()) {
            case ' ': out += QLatin1String("%20"); break;
            case '(': out += QLatin1String("%28"); break;
            case ')': out += QLatin1String("%29"); break;
            case '<': out += QLatin1String("%3C"); break;
            case '>': out += QLatin1String("%3E"); break;
            default: out += path[start];
            }
        } else {
            out += QStringView(path).mid(start, end - start);
        }
        start = end;
    }
    return out;
}

QString LinkPath::relative(const QString &fromFolder, const QString &toFile)
{
    const QStringList from = components(fromFolder), to = components(toFile);
    qsizetype shared = 0;
    // The last component of the target is never counted as shared, so the result always ends in
    // the file's name. From "/a/b" to "/a/c/d.md" two components are shared, which leaves one ".."
    // and gives "../c/d.md".
    while (shared < from.size() && shared < to.size() - 1 && from[shared] == to[shared])
        ++shared;
    QStringList out;
    for (qsizetype i = shared; i < from.size(); ++i)
        out << QStringLiteral("..");
    for (qsizetype i = shared; i < to.size(); ++i)
        out << to[i];
    return out.join('/');
}

std::optional<QString> LinkPath::resolve(const QUrl &target, const std::optional<QString> &fromFile)
{
    if (target.isLocalFile()) {
        // "file://localhost/x" names this computer's "/x"; Qt would read the host as a network share.
        if (target.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
            return standardize(target.path());
        return standardize(target.toLocalFile());
    }
    if (!target.scheme().isEmpty())
        return std::nullopt;
    // Passed on in encoded form because the string overload decodes; a decoded one would be
    // decoded twice.
    return resolve(target.toString(QUrl::FullyEncoded), fromFile);
}

std::optional<QString> LinkPath::resolve(const QString &target, const std::optional<QString> &fromFile)
{
    if (target.contains(QLatin1String("://")) || target.startsWith(QLatin1String("mailto:")) || target.startsWith('#'))
        return std::nullopt;
    // The fragment is cut before decoding, so an escaped "#" in a file name survives:
    // "a%23b.md#top" gives "a#b.md".
    QString path = target.section('#', 0, 0);
    // A target that isn't validly encoded is used as written, so "100%.md" still names that file.
    if (auto decoded = percentDecoded(path))
        path = *decoded;
    if (path.startsWith('/'))
        return standardize(path);
    if (path.startsWith('~'))
        return standardize(expandTilde(path));
    if (!fromFile)
        return std::nullopt;
    // Going up from the file itself drops its name: "/n/a.md" gives "/n", and "../b.md" from there
    // gives "/b.md".
    const QString folder = QDir::cleanPath(*fromFile + QStringLiteral("/.."));
    return standardize(folder + '/' + path);
}
