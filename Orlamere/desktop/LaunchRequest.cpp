/*
 * Sorts command-line arguments into items to open and refused ones, and carries the result between
 * processes as one line of JSON. fromArguments() tries each argument as a flag, then a note link,
 * then a URL or path. encode() and decode() are a pair and must agree on the keys; decode()
 * rejects a malformed line whole.
 */
#include "desktop/LaunchRequest.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>

#include "notes/NoteLink.h"

namespace {

const QString backgroundFlag = QStringLiteral("-VellBackground");
// Launch flags that take no value, so a path after them is not read as their value.
const QStringList standaloneFlags = {backgroundFlag, QStringLiteral("-VellDemo")};

bool looksLikeURL(const QString &arg)
{
    // At least two characters must precede the colon: "ab:c" matches, while "a:b" is treated as a
    // path.
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]+:"));
    return scheme.match(arg).hasMatch();
}

} // namespace

bool LaunchRequest::isNoteLink(const QString &item)
{
    return item.startsWith(NoteLink::scheme + QLatin1Char(':')) && NoteLink::title(item).has_value();
}

LaunchRequest LaunchRequest::fromArguments(const QStringList &arguments, const QString &workingDirectory)
{
    LaunchRequest request;
    const QDir base(workingDirectory);
    bool options = true;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &arg = arguments[i];
        if (options && arg == QStringLiteral("--")) {
            options = false;
            continue;
        }
        // A lone "-" falls through as a path. In "-key value a.md" the value is stepped over and
        // only a.md is opened; in "-key -other" the second is handled as a flag itself.
        if (options && arg.size() > 1 && arg.startsWith(QLatin1Char('-'))) {
            if (arg == backgroundFlag)
                request.background = true;
            // Any other "-key" is a setting for this run; its value, when it has one, goes with it.
            else if (!standaloneFlags.contains(arg) && i + 1 < arguments.size()
                     && !arguments[i + 1].startsWith(QLatin1Char('-')))
                ++i;
            continue;
        }
        if (arg.isEmpty())
            continue;
        if (isNoteLink(arg)) {
            request.items.append(arg);
            continue;
        }
        const QString relative = base.absoluteFilePath(arg);
        // The disk is asked first, so an existing file named "notes:today" still opens.
        if (looksLikeURL(arg) && !QFileInfo::exists(relative)) {
            const QUrl url(arg);
            if (url.isLocalFile() && url.host().isEmpty())
                request.items.append(QDir::cleanPath(url.toLocalFile()));
            else
                request.refused.append(arg);
            continue;
        }
        // From /home/u, "../b.md" becomes /home/b.md.
        request.items.append(QDir::cleanPath(relative));
    }
    return request;
}

// The refused arguments are not sent; they stay with the process that parsed them.
QByteArray LaunchRequest::encode() const
{
    QJsonObject object;
    object.insert(QStringLiteral("open"), QJsonArray::fromStringList(items));
    object.insert(QStringLiteral("background"), background);
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

std::optional<LaunchRequest> LaunchRequest::decode(const QByteArray &line)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(line.trimmed(), &error);
    if (!doc.isObject())
        return std::nullopt;
    const QJsonObject object = doc.object();
    const QJsonValue open = object.value(QStringLiteral("open"));
    const QJsonValue background = object.value(QStringLiteral("background"));
    // A missing "background" means false, but one of another type rejects the line.
    if (!open.isArray() || !(background.isBool() || background.isUndefined()))
        return std::nullopt;
    LaunchRequest request;
    request.background = background.toBool(false);
    for (const QJsonValue &item : open.toArray()) {
        if (!item.isString())
            return std::nullopt;
        request.items.append(item.toString());
    }
    return request;
}
